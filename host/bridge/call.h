// One command call of the page, its reply handle, and argument decoding.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/json.h"

namespace sarvex {

// A file that a transport sends a large reply's text in as it lies, without copying it: opaque to
// the program, defined by the transport that offers ReplyFiles (commands/text_files.h).
struct ReplyFile;

// A reply's text that lies in such a file, with the file that keeps it.
struct FileText {
  std::string_view text;
  std::shared_ptr<ReplyFile> file;
};

// The one answer to a call. `json` is the success value's JSON text when `ok`, otherwise the
// error value's JSON text (a JSON string for every command of the program).
//
// A success that is one string (a whole file's text) travels as its raw UTF-8 instead, with
// `raw_text` set: escaping and unescaping tens of megabytes would cost more than reading the file.
// The transport marks such a reply so the page takes the text as the value without parsing it;
// reply_json() gives the JSON text where one is needed. Such a text may lie in a file of the
// transport's instead (`in_file`), which then sends that file.
struct Reply {
  bool ok = false;
  std::string json;
  bool raw_text = false;
  FileText in_file;
};

// The reply's value as JSON text, whichever way it travels.
std::string reply_json(const Reply& reply);

// A success value that the command wrote as JSON text itself: an object whose members must come
// in a given order (a Json object keeps its keys sorted).
struct JsonText {
  std::string text;
};

// A body that has already sent its success reply itself, through send_reply on its call's handle,
// so as to finish work the page need not wait for (a journal tidied after a write) afterwards.
struct Answered {};

// The outcome of a command body: a success value (a text in a reply file among them, or the
// reply already sent) or the whole error text.
using CommandResult = std::expected<std::variant<Json, JsonText, FileText, Answered>, std::string>;

// Move-only, one-shot means to settle the page's promise. It is consumed by send_reply, so a
// second reply cannot be written; a handle destroyed unanswered is a bug: debug builds abort,
// release builds still settle the promise with an error so the page never waits forever.
class ReplyHandle {
 public:
  using Sink = std::move_only_function<void(Reply)>;

  explicit ReplyHandle(Sink sink) : sink_(std::move(sink)) {}
  ReplyHandle(ReplyHandle&& other) noexcept : sink_(std::move(other.sink_)) { other.sink_ = nullptr; }
  ReplyHandle& operator=(ReplyHandle&& other) noexcept;
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle();

  bool pending() const noexcept { return static_cast<bool>(sink_); }

 private:
  friend void send_reply(ReplyHandle&& handle, Reply reply);
  Sink sink_;
};

// A raw byte payload sent instead of JSON arguments.
struct Bytes {
  std::string data;
};
using CallArgs = std::variant<Json, Bytes>;

// Opaque to the program: the webview host defines it and its own calls reach the host through it.
struct AppHandle;
// What a transport that has reply files offers the commands (commands/text_files.h).
struct ReplyFiles;

// Large texts among a call's arguments (members of its argument object) that stay where its
// transport received them, in memory that no one can change any more, instead of being copied into
// the arguments: copying tens of megabytes into fresh memory cost more than writing them to a
// file. `owner` keeps that memory. take_text_arg() reads a text there; for any other reader the
// dispatcher first copies them into the arguments (move_texts_into_args).
struct SharedTexts {
  std::shared_ptr<const void> owner;
  TextViews by_key;
};

struct CommandCall {
  std::string name;
  CallArgs args;
  ReplyHandle reply;
  AppHandle* app = nullptr;
  SharedTexts texts;  // members of `args` that are not in it
  const ReplyFiles* reply_files = nullptr;  // none: replies are texts of their own
};

// A text argument: its own text, or a large text of the call's SharedTexts, which it keeps.
class TextArg {
 public:
  explicit TextArg(std::string own) : own_(std::move(own)) {}
  TextArg(std::string_view shared, std::shared_ptr<const void> owner)
      : owner_(std::move(owner)), shared_(shared), is_shared_(true) {}

  std::string_view view() const { return is_shared_ ? shared_ : std::string_view(own_); }
  // The text as a string of its own: moved out when it is one, else copied.
  std::string into_string() && { return is_shared_ ? std::string(shared_) : std::move(own_); }

 private:
  std::string own_;
  std::shared_ptr<const void> owner_;
  std::string_view shared_;
  bool is_shared_ = false;
};

// The answer to a call whose name the program does not have.
std::string command_not_found_text(std::string_view name);

// The argument error: "invalid args `KEY` for command `COMMAND`: DETAIL".
std::string argument_error(std::string_view command, std::string_view key, std::string_view detail);

// Settles the call's promise; callable from any thread, once per call (the handle is consumed).
void send_reply(ReplyHandle&& handle, Reply reply);
void send_reply(ReplyHandle&& handle, CommandResult result);

// Takes the string argument `key` out of the call (it is moved out, not copied: a large text is
// not duplicated, except from the call's SharedTexts). Fails with the argument error text.
std::expected<std::string, std::string> take_string_arg(CommandCall& call, std::string_view command,
                                                        std::string_view key);

// The same, where the text may stay in the call's SharedTexts.
std::expected<TextArg, std::string> take_text_arg(CommandCall& call, std::string_view command, std::string_view key);

// Copies the call's SharedTexts into its arguments, for readers of the arguments alone.
void move_texts_into_args(CommandCall& call);

}  // namespace sarvex
