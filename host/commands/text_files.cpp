#include "commands/text_files.h"

#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"
#include "text/utf.h"

namespace sarvex::commands {

namespace {

// The file's text in a reply file of the call's transport: nothing when the system cannot copy
// the file into one (the caller then reads it itself).
std::optional<CommandResult> read_into_reply_file(const platform::ReadSource& opened, const ReplyFiles& files) {
  auto reply = files.make();
  if (!reply) return CommandResult(std::unexpected(std::move(reply.error())));
  auto copied = platform::copy_file_into(opened, files.file(**reply));
  if (!copied) return CommandResult(std::unexpected(platform::system_error_text(copied.error())));
  if (!*copied) return std::nullopt;
  auto text = files.seal(**reply);
  if (!text) return CommandResult(std::unexpected(std::move(text.error())));
  // Bytes go through unchanged, as read_utf8_file passes them.
  if (!text::is_valid_utf8(*text)) return CommandResult(std::unexpected(std::string(kNotUtf8)));
  return CommandResult(FileText{*text, std::move(*reply)});
}

// Bytes go through unchanged: a byte-order mark stays as U+FEFF, line endings as they are.
std::expected<std::string, std::string> utf8_text(platform::SysResult<std::string> bytes) {
  if (!bytes) return std::unexpected(platform::system_error_text(bytes.error()));
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(std::string(kNotUtf8));
  return std::move(*bytes);
}

}  // namespace

// The file is opened once, and its size at the open decides the way: a text too large to travel
// inside a message is copied into a reply file, a smaller one read here.
CommandResult read_text_file(CommandCall& call) {
  auto path = take_string_arg(call, call.name, "path");
  if (!path) return std::unexpected(path.error());
  auto opened = platform::open_to_read(*path);
  if (!opened) return std::unexpected(platform::system_error_text(opened.error()));
  if (call.reply_files && opened->size_hint >= call.reply_files->at_least) {
    if (auto in_file = read_into_reply_file(*opened, *call.reply_files)) return std::move(*in_file);
  }
  auto text = utf8_text(platform::read_file(*opened));
  if (!text) return std::unexpected(std::move(text.error()));
  return Json(std::move(*text));
}

std::expected<std::string, std::string> read_utf8_file(std::string_view path) {
  return utf8_text(platform::read_file(path));
}

CommandResult write_text_file(CommandCall& call) {
  auto path = take_string_arg(call, call.name, "path");
  if (!path) return std::unexpected(path.error());
  auto content = take_text_arg(call, call.name, "content");
  if (!content) return std::unexpected(content.error());
  // The page hears of the save as soon as the new content stands whole; the copy of the old content
  // is removed afterwards, while the reply travels.
  auto answer = [&call] { send_reply(std::move(call.reply), CommandResult(Json(nullptr))); };
  if (auto written = platform::write_file(*path, content->view(), answer); !written)
    return std::unexpected(platform::system_error_text(written.error()));
  return Answered{};
}

}  // namespace sarvex::commands
