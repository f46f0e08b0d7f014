#include "commands/dispatch.h"

#include <array>

#include "bridge/tasks.h"
#include "commands/desktop.h"
#include "commands/folders.h"
#include "commands/pickers.h"
#include "commands/text_files.h"
#include "platform/error.h"

namespace sarvex {
namespace {

enum class Runs { at_once, as_task };

struct CommandEntry {
  CommandSignature signature;
  Runs runs;
  CommandResult (*body)(CommandCall&);  // decodes its own arguments (named by call.name), then runs
};

constexpr auto kCommands = std::to_array<CommandEntry>({
    {{"list_dir", R"({"path": FOLDER, "ext": NAME_ENDING})"}, Runs::at_once, commands::list_dir},
    {{"dir_exists", R"({"path": PATH})"}, Runs::at_once, commands::dir_exists},
    {{"create_dir", R"({"path": FOLDER})"}, Runs::at_once, commands::create_dir},
    {{"read_text_file", R"({"path": FILE})"}, Runs::at_once, commands::read_text_file},
    {{"write_text_file", R"({"path": FILE, "content": TEXT})"}, Runs::at_once, commands::write_text_file},
    {{"open_from_arg", "{}"}, Runs::at_once, commands::open_from_arg},
    {{"associate_files", "{}"}, Runs::at_once, commands::associate_files},
    {{"pick_open_path", "{}"}, Runs::as_task, commands::pick_open_path},
    {{"pick_save_path", R"({"filename": SUGGESTED_NAME})"}, Runs::as_task, commands::pick_save_path},
    {{"pick_directory", "{}"}, Runs::as_task, commands::pick_directory},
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

Handled dispatch_command(CommandCall&& call) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.signature.name != call.name) continue;
    if (entry.runs == Runs::at_once) {
      send_reply(std::move(call.reply), run_body(entry.body, call));
    } else {
      run_detached_task([body = entry.body, owned = std::move(call)]() mutable {
        send_reply(std::move(owned.reply), run_body(body, owned));
      });
    }
    return Handled::yes;
  }
  return Handled::no;
}

std::span<const std::string_view> program_command_names() {
  static constexpr auto kNames = [] {
    std::array<std::string_view, kCommands.size()> names{};
    for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].signature.name;
    return names;
  }();
  return kNames;
}

std::span<const CommandSignature> program_command_signatures() {
  static constexpr auto kSignatures = [] {
    std::array<CommandSignature, kCommands.size()> signatures{};
    for (std::size_t i = 0; i < kCommands.size(); ++i) signatures[i] = kCommands[i].signature;
    return signatures;
  }();
  return kSignatures;
}

}  // namespace sarvex
