#include "win32host/bridge.h"

#include <utility>

#include "access/url.h"
#include "bridge/call.h"
#include "bridge/json.h"
#include "commands/dispatch.h"
#include "scripts/web_message_bridge.h"
#include "text/utf.h"
#include "webhost/logic/access_check.h"
#include "webhost/logic/program_calls.h"

namespace sarvex::win32host {

namespace {

// The origin of a URL as the access check compares origins; none when it has none (about:blank).
std::optional<std::string> origin_of_url(const std::string& url) {
  const auto parsed = access::parse_url(url);
  return parsed ? access::origin_of(*parsed) : std::nullopt;
}

// Who calls, from what the engine says: every message comes from the main window's webview (the
// only one), from the document that posted it; the page's JSON names nothing of that.
webhost::CallerFacts caller_of(const BridgeMessage& message) {
  return webhost::CallerFacts{.origin = origin_of_url(message.source),
                              .current_document = true,
                              .from_main_view = true,
                              .shown_url = message.shown_url};
}

std::string reply_text(const Json& id, bool ok, std::string_view value_json) {
  std::string text = "{\"id\":" + to_json_text(id) + ",\"ok\":" + (ok ? "true" : "false") + ",\"value\":";
  text.append(value_json);
  text += '}';
  return text;
}

}  // namespace

std::wstring bridge_page_script() {
  const std::u16string script = text::utf8_to_utf16(scripts::web_message_bridge);
  return std::wstring(script.begin(), script.end());
}

void handle_bridge_message(const BridgeMessage& message, AppHandle* app, PostReply post) {
  const auto parsed = parse_json(message.json);
  if (!parsed || !parsed->is_object()) return;
  const Json& call = *parsed;
  const auto id = call.find("id");
  const auto command = call.find("cmd");
  if (id == call.end() || !id->is_number_integer() || command == call.end() || !command->is_string()) return;

  const std::string name = command->get<std::string>();
  const webhost::CallVerdict verdict =
      webhost::check_caller_rights(webhost::program_access_table(), name, caller_of(message));
  if (verdict.kind != webhost::CallVerdict::Kind::admit) {
    post(reply_text(*id, false, json_string(verdict.refusal)));
    return;
  }

  const auto args = call.find("args");
  CommandCall admitted{
      .name = name,
      .args = args == call.end() ? Json::object() : *args,
      .reply = ReplyHandle([post, id = *id](Reply reply) { post(reply_text(id, reply.ok, reply_json(reply))); }),
      .app = app,
  };
  dispatch_command(program_commands(), std::move(admitted));
}

}  // namespace sarvex::win32host
