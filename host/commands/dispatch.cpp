#include "commands/dispatch.h"

#include <algorithm>
#include <array>

#include "bridge/tasks.h"
#include "commands/desktop.h"
#include "commands/folders.h"
#include "commands/pickers.h"
#include "commands/text_files.h"
#include "platform/error.h"

namespace sarvex {
namespace {

constexpr auto kCommands = std::to_array<CommandEntry>({
    {"list_dir", R"({"path": FOLDER, "ext": NAME_ENDING})", Runs::at_once, commands::list_dir},
    {"dir_exists", R"({"path": PATH})", Runs::at_once, commands::dir_exists},
    {"create_dir", R"({"path": FOLDER})", Runs::at_once, commands::create_dir},
    {"read_text_file", R"({"path": FILE})", Runs::at_once, commands::read_text_file},
    {"write_text_file", R"({"path": FILE, "content": TEXT})", Runs::at_once, commands::write_text_file,
     Reaches::files, Texts::shared},
    {"open_from_arg", "{}", Runs::at_once, commands::open_from_arg},
    {"associate_files", "{}", Runs::at_once, commands::associate_files, Reaches::desktop},
    {"pick_open_path", "{}", Runs::as_task, commands::pick_open_path},
    {"pick_save_path", R"({"filename": SUGGESTED_NAME})", Runs::as_task, commands::pick_save_path},
    {"pick_directory", "{}", Runs::as_task, commands::pick_directory},
});

// A command that runs out of memory (a file larger than the memory left) is answered with that
// failure instead of ending the process.
CommandResult run_body(CommandResult (*body)(CommandCall&), CommandCall& call) {
  try {
    return body(call);
  } catch (const std::bad_alloc&) {
    return std::unexpected(platform::system_error_text(platform::SysError::of(platform::ErrorKind::out_of_memory)));
  }
}

}  // namespace

std::span<const CommandEntry> program_commands() { return kCommands; }

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
  // Exact, case-sensitive match; with a duplicate name the first entry wins.
  const auto found = std::ranges::find(table, name, &CommandEntry::name);
  return found == table.end() ? nullptr : &*found;
}

void dispatch_command(std::span<const CommandEntry> table, CommandCall&& call) {
  const CommandEntry* entry = find_command(table, call.name);
  if (!entry) {
    CommandResult not_found = std::unexpected(command_not_found_text(call.name));
    return send_reply(std::move(call.reply), std::move(not_found));
  }
  if (entry->texts == Texts::copied) move_texts_into_args(call);
  if (entry->runs == Runs::at_once) return send_reply(std::move(call.reply), run_body(entry->body, call));
  run_detached_task([body = entry->body, owned = std::move(call)]() mutable {
    send_reply(std::move(owned.reply), run_body(body, owned));
  });
}

}  // namespace sarvex
