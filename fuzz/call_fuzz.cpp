// Everything a page can send, through the checks of a bridge call, the access table and the
// program's dispatcher: the call's engine facts (page shown, the caller's origin, whether its
// document is still shown, key, command path), then the body as JSON arguments or as a byte
// payload.
//
// Input: byte 0 chooses the request's facts (see Facts), then the request path up to the first
// newline; when byte 0 asks for them, the shown page's URL and the Origin each take the next line;
// the rest is the body.
//
// Invariants: a request that is not a call of the bridge gets no reply; any other call gets exactly
// one reply, which is the refusal text when the access table refuses it, "Command NAME not found"
// when the program's command table does not hold the name, and otherwise a valid JSON value (an error is a JSON string). A command
// that runs at once has replied when the dispatcher returns; a task replies within seconds.
//
// File commands run in a temporary folder, the working directory, and every path argument is made
// relative and free of "..", so nothing is written outside that folder.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "access/url.h"
#include "bridge/app_handle.h"
#include "commands/dispatch.h"
#include "config.h"
#include "program/calls.h"
#include "webhost/logic/access_check.h"
#include "webhost/logic/ipc_request.h"

namespace {

using namespace sarvex;
namespace fs = std::filesystem;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

[[noreturn]] void broken(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Byte 0 of the input.
struct Facts {
  unsigned page;    // 0 the local page, 1 the site's page, 2 another site, 3 a URL from the input
  unsigned origin;  // 0 the shown page's origin, 1 none, 2 "null", 3 a text from the input
  bool wrong_key, replaced_document, other_view, bytes;
};

Facts facts_of(unsigned char b) {
  return {b & 3u, (b >> 2) & 3u, (b & 16) != 0, (b & 32) != 0, (b & 64) != 0, (b & 128) != 0};
}

std::string_view take_line(std::string_view& rest) {
  const size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

// The path made relative, without "." or ".." segments: it stays inside the working directory.
std::string confined(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    const size_t end = path.find('/');
    const std::string_view segment = path.substr(0, end);
    path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
    if (segment.empty() || segment == "." || segment == "..") continue;
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

void confine_paths(Json& args) {
  if (!args.is_object()) return;
  const auto found = args.find("path");
  if (found != args.end() && found->is_string()) *found = confined(found->get_ref<const std::string&>());
}

// Dialogs that the user cancels at once, for commands that ask for one.
std::optional<std::string> cancelled(DialogOwner, const DialogRequest&) { return std::nullopt; }
void no_message(DialogOwner, const MessageRequest&) {}
const DialogService kDialogs{cancelled, cancelled, cancelled, no_message};

struct Replies {
  std::mutex mutex;
  std::condition_variable arrived;
  int count = 0;
  Reply last;
};

ReplyHandle counting_handle(Replies& replies) {
  return ReplyHandle([&replies](Reply reply) {
    std::lock_guard lock(replies.mutex);
    ++replies.count;
    replies.last = std::move(reply);
    replies.arrived.notify_all();
  });
}

void check_reply(const Reply& reply) {
  const auto value = parse_json(reply_json(reply));
  if (!value) broken("reply is not JSON:", reply.json);
  if (!reply.ok && !value->is_string()) broken("error reply is not a string:", reply.json);
}

// The transport's own answer to a body that is not JSON.
Reply invalid_arguments(const std::string& error) { return Reply{false, json_string("invalid JSON arguments: " + error)}; }

void run_one(std::string_view input) {
  if (input.empty()) return;
  const Facts f = facts_of(static_cast<unsigned char>(input[0]));
  std::string_view rest = input.substr(1);
  const std::string path(take_line(rest));
  const std::string site(make_host_config().site);

  std::optional<std::string> shown;
  switch (f.page) {
    case 0: shown = "app://localhost/index.html"; break;
    case 1: shown = site + "/sarvex.php"; break;
    case 2: shown = "https://velkrand.example.evil.org/sarvex.php"; break;
    default: shown = std::string(take_line(rest)); break;
  }
  const auto shown_url = access::parse_url(*shown);
  const auto shown_origin = shown_url ? access::origin_of(*shown_url) : std::nullopt;
  std::optional<std::string> origin;
  switch (f.origin) {
    case 0: origin = shown_origin.value_or("null"); break;
    case 1: break;
    case 2: origin = "null"; break;
    default: origin = std::string(take_line(rest)); break;
  }

  const webhost::CallRequest request{
      .origin = origin,
      .current_document = !f.replaced_document,
      .key = std::string(f.wrong_key ? kKey.substr(1) : kKey),
      .command = webhost::command_key_of(path),
      .from_main_view = !f.other_view,
      .shown_url = shown,
  };
  webhost::CallVerdict verdict = webhost::check_call(program::access_table(), kKey, request);

  const bool bridge_call = !f.wrong_key && origin && request.command;
  if (verdict.kind == webhost::CallVerdict::Kind::drop) {
    if (bridge_call) broken("a call of the bridge was dropped");
    return;
  }
  if (!bridge_call) broken("a request that is not a bridge call was answered");
  const std::string& key = *request.command;
  if (verdict.kind == webhost::CallVerdict::Kind::refuse) {
    if (verdict.refusal != access::access_refusal_text(key)) broken("refusal text:", verdict.refusal);
    return;
  }

  // Admitted: only the page shown in the main view, calling from its own origin, local or the site.
  if (f.other_view || f.replaced_document || !shown_origin || *origin != *shown_origin)
    broken("admitted a caller that is not the page shown");
  if (*shown_origin != "app://localhost" && *shown_origin != site) broken("admitted the origin", *shown_origin);
  if (verdict.grants.empty()) broken("admitted without a grant");

  Replies replies;
  CallArgs args;
  if (f.bytes) {
    args = Bytes{std::string(rest)};
  } else {
    auto parsed = parse_json(rest.empty() ? std::string_view("{}") : rest);
    if (!parsed) {
      // Answered by the transport; the call never reaches a handler.
      send_reply(counting_handle(replies), invalid_arguments(parsed.error()));
      check_reply(replies.last);
      return;
    }
    confine_paths(*parsed);
    args = std::move(*parsed);
  }
  static AppHandle app{&kDialogs, nullptr};
  CommandCall call{key, std::move(args), counting_handle(replies), &app};

  // Only the program's commands have a body here: the host's calls get the not-found answer, as
  // any name outside the table does.
  const bool handled = find_command(program_commands(), key) != nullptr;
  dispatch_command(program_commands(), std::move(call));
  if (call.reply.pending()) broken("the dispatcher left the reply handle with the caller");

  std::unique_lock lock(replies.mutex);
  if (!replies.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return replies.count > 0; }))
    broken("no reply within 10 s for", key);
  // A second reply would have aborted in send_reply (debug build).
  check_reply(replies.last);
  if (!handled && replies.last.json != json_string(command_not_found_text(key))) broken("not-found text");
}

fs::path g_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/sarvex-call-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) broken("cannot make a temporary folder");
  g_folder = pattern;
  fs::current_path(g_folder);
  std::atexit([] {
    std::error_code ignored;
    fs::current_path("/", ignored);
    fs::remove_all(g_folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run_one(std::string_view(reinterpret_cast<const char*>(data), size));
  // Files the calls made are cleared now and then, so the folder stays small.
  static unsigned runs = 0;
  if (++runs % 512 == 0) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(g_folder, ignored)) fs::remove_all(entry.path(), ignored);
  }
  return 0;
}
