#include "commands/text_files.h"

#include "platform/files.h"
#include "text/utf.h"

namespace sarvex::commands {

CommandResult read_text_file(CommandCall& call) {
  auto path = take_string_arg(call, call.name, "path");
  if (!path) return std::unexpected(path.error());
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
