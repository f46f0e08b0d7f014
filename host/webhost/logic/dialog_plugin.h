// The dialog service's calls and its page module, "dialog". The page calls
//   dialog.message {message, title?, kind?: "info"|"warning"|"error"}  -> null when closed
//   dialog.open {title?, filters?: [{name, extensions}], default_path?, directory?, multiple?}
//   dialog.save {title?, filters?, default_path?}              -> the path, or null on cancel
// Each dialog runs in a task, so the UI thread goes on while it is open; the reply comes when it
// closes. Its page script makes window.alert show the message box without waiting for it, and
// window.confirm return the promise of the service's confirmation command.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <span>

#include "bridge/app_handle.h"
#include "commands/dispatch.h"
#include "platform/paths.h"
#include "webhost/logic/page_module.h"

namespace sarvex::webhost {

std::span<const CommandEntry> dialog_commands();
PageModule dialog_page_module();

// The arguments of an open or save call. `command` names the call in error texts.
struct FileDialogArgs {
  DialogRequest request;
  bool folder = false;                      // open: a folder instead of a file
  std::optional<std::string> default_path;  // a folder, or a file whose folder and name are used
};
std::expected<FileDialogArgs, std::string> parse_file_dialog_args(std::string_view command, const CallArgs& args);

std::expected<MessageRequest, std::string> parse_message_args(const CallArgs& args, std::string_view default_title);

// Puts `path` into the request: a folder (`is_folder`, or a path ending in a separator) becomes the
// starting folder; a file gives its folder, and for a save dialog its name as the suggestion.
// `style`: which separators the path's text has (a Windows path may have both "\" and "/").
void apply_default_path(DialogRequest& request, std::string_view path, bool is_folder, bool save,
                        platform::PathStyle style = platform::kNativePathStyle);

}  // namespace sarvex::webhost
