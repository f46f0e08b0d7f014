#include "commands/text_files.h"

#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"
#include "text/utf.h"

namespace sarvex::commands {

namespace {

// The file's text in a reply file of the call's transport: nothing when the file is too small for
// one or cannot be copied into one (the caller then reads it itself).
std::optional<CommandResult> read_into_reply_file(std::string_view path, const ReplyFiles& files) {
  auto reply = files.make();
  if (!reply) return CommandResult(std::unexpected(std::move(reply.error())));
  auto copied = platform::copy_file_into(path, files.file(**reply), files.at_least);
  if (!copied) return CommandResult(std::unexpected(platform::system_error_text(copied.error())));
  if (!*copied) return std::nullopt;
  auto text = files.seal(**reply);
  if (!text) return CommandResult(std::unexpected(std::move(text.error())));
  // Bytes go through unchanged, as read_utf8_file passes them.
  if (!text::is_valid_utf8(*text)) return CommandResult(std::unexpected(std::string(kNotUtf8)));
  return CommandResult(FileText{*text, std::move(*reply)});
}

}  // namespace

CommandResult read_text_file(CommandCall& call) {
  auto path = take_string_arg(call, call.name, "path");
  if (!path) return std::unexpected(path.error());
  if (call.reply_files) {
    if (auto in_file = read_into_reply_file(*path, *call.reply_files)) return std::move(*in_file);
  }
  auto text = read_utf8_file(*path);
  if (!text) return std::unexpected(std::move(text.error()));
  return Json(std::move(*text));
}

std::expected<std::string, std::string> read_utf8_file(std::string_view path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::unexpected(platform::system_error_text(bytes.error()));
  // Bytes go through unchanged: a byte-order mark stays as U+FEFF, line endings as they are.
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(std::string(kNotUtf8));
  return std::move(*bytes);
}

CommandResult write_text_file(CommandCall& call) {
  auto path = take_string_arg(call, call.name, "path");
  if (!path) return std::unexpected(path.error());
  auto content = take_text_arg(call, call.name, "content");
  if (!content) return std::unexpected(content.error());
  if (auto written = platform::write_file(*path, content->view()); !written)
    return std::unexpected(platform::system_error_text(written.error()));
  return Json(nullptr);
}

}  // namespace sarvex::commands
