#include "commands/desktop.h"

#include "commands/text_files.h"
#include "identity.h"
#include "platform/associations.h"
#include "platform/command_line.h"
#include "platform/folders.h"

namespace sarvex::commands {

// Takes no argument; whatever the call carries is ignored. The command line is read again on
// every call and the first argument naming a regular file wins; folders, switches and paths that
// name nothing are passed over. Once a file is chosen, a failure to read it is the reply: the
// next argument is not tried.
CommandResult open_from_arg(CommandCall&) {
  for (const std::string& argument : platform::program_arguments()) {
    const auto type = platform::file_type_followed(argument);
    if (!type || !platform::is_regular_file(*type)) continue;
    auto content = read_utf8_file(argument);
    if (!content) return std::unexpected(std::move(content.error()));
    // Written by hand: the page receives "path" before "content".
    std::string reply = "{\"path\":";
    append_json_string(reply, argument);
    reply += ",\"content\":";
    append_json_string(reply, *content);
    reply += '}';
    return JsonText{std::move(reply)};
  }
  return Json(nullptr);
}

CommandResult associate_files(CommandCall&) {
  const auto executable = platform::associate_running_executable();
  if (!executable) return std::unexpected(platform::system_error_text(executable.error()));
  return Json(association_confirmation(executable->name, executable->path));
}

std::string association_confirmation(std::string_view executable_name, std::string_view executable_path) {
  return "Fichiers associés à " + std::string(executable_name) + " (" + std::string(executable_path) +
         ") : " + std::string(identity::kAssociatedExtensionList);
}

}  // namespace sarvex::commands
