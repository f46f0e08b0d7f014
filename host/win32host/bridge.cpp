#include "win32host/bridge.h"

#include <utility>
#include <vector>

#include "bridge/call.h"
#include "bridge/json.h"
#include "commands/dispatch.h"
#include "scripts/web_message_bridge.h"
#include "text/utf.h"
#include "program/calls.h"
#include "webhost/logic/access_check.h"
#include "webhost/logic/bridge_script.h"
#include "win32host/engine_strings.h"
#include "win32host/local_origin.h"

namespace sarvex::win32host {

namespace {

// Who calls, from what the engine says: every message comes from the main window's webview (the
// only one), from the document that posted it; the page's JSON names nothing of that.
webhost::CallerFacts caller_of(const BridgeMessage& message) {
  std::string origin = origin_text(message.source);  // none for a document without one (about:blank)
  return webhost::CallerFacts{.origin = origin.empty() ? std::nullopt : std::optional(std::move(origin)),
                              .current_document = true,
                              .from_main_view = true,
                              .shown_url = message.shown_url,
                              .own_origin = kLocalOrigin};
}

// `value_json` goes in verbatim, so it must already be JSON text: id 7, true and [1] give
// {"id":7,"ok":true,"value":[1]}.
std::string reply_text(const Json& id, bool ok, std::string_view value_json) {
  std::string text = "{\"id\":" + to_json_text(id) + ",\"ok\":" + (ok ? "true" : "false") + ",\"value\":";
  text.append(value_json);
  text += '}';
  return text;
}

}  // namespace

std::wstring bridge_page_script() {
  constexpr std::string_view kApiMarker = "/* page API */";
  const std::string_view bridge = scripts::web_message_bridge;
  // The script must contain the marker, which is cut out and replaced by the generated API.
  const std::size_t marker = bridge.find(kApiMarker);
  const std::string script = std::string(bridge.substr(0, marker)) + webhost::bridge_page_script(program::calls().modules) +
                             std::string(bridge.substr(marker + kApiMarker.size()));
  return wide(script);
}

std::vector<std::wstring> module_page_scripts() {
  std::vector<std::wstring> scripts;
  for (const webhost::PageModule& module : program::calls().modules) {
    // Modules without a script are skipped, so positions in the result need not match those in the
    // module list.
    if (!module.page_script.empty()) scripts.push_back(wide(module.page_script));
  }
  return scripts;
}

bool may_call(const BridgeMessage& message, std::string_view command) {
  return webhost::check_caller_rights(program::access_table(), command, caller_of(message)).kind ==
         webhost::CallVerdict::Kind::admit;
}

void handle_bridge_message(const BridgeMessage& message, AppHandle* app, PostReply post) {
  const auto parsed = parse_json(message.json);
  if (!parsed || !parsed->is_object()) return;
  const Json& call = *parsed;
  const auto id = call.find("id");
  const auto command = call.find("cmd");
  // Dropped without a reply, even when only "cmd" is missing; an id of "7" or 7.5 does not count
  // as an integer.
  if (id == call.end() || !id->is_number_integer() || command == call.end() || !command->is_string()) return;

  const std::string name = command->get<std::string>();
  const webhost::CallVerdict verdict =
      webhost::check_caller_rights(program::access_table(), name, caller_of(message));
  if (verdict.kind != webhost::CallVerdict::Kind::admit) {
    post(reply_text(*id, false, json_string(verdict.refusal)));
    return;
  }

  const auto args = call.find("args");
  // The reply handle copies `post` and the id, since the parsed message ends with this function.
  // Absent "args" become {}, while an explicit null stays null.
  CommandCall admitted{
      .name = name,
      .args = args == call.end() ? Json::object() : *args,
      .reply = ReplyHandle([post, id = *id](Reply reply) { post(reply_text(id, reply.ok, reply_json(reply))); }),
      .app = app,
  };
  dispatch_command(program::calls().commands, std::move(admitted));
}

}  // namespace sarvex::win32host
