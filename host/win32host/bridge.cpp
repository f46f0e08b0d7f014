#include "win32host/bridge.h"

#include <utility>
#include <vector>

#include "access/program_access.h"
#include "access/url.h"
#include "bridge/call.h"
#include "bridge/json.h"
#include "commands/dispatch.h"
#include "webhost/logic/program_calls.h"

namespace sarvex::win32host {

namespace {

// The page script: the engine's postMessage and the built-ins the bridge uses are taken when the
// document is created, before any page script can replace them.
constexpr wchar_t kPageScript[] = LR"js((() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const post = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);
  const pending = new Map();
  const freeze = Object.freeze;
  let next = 1;
  listen('message', (event) => {
    const reply = event.data;
    const settle = reply && pending.get(reply.id);
    if (!settle) return;
    pending.delete(reply.id);
    settle(reply);
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, (reply) => (reply.ok ? resolve(reply.value) : reject(reply.value)));
    post({id, cmd: String(cmd), args: args === undefined ? {} : args});
  });
  Object.defineProperty(window, '__SARVEX__', {value: freeze({core: freeze({invoke})}), enumerable: true});
})();)js";

struct Verdict {
  bool admitted = false;
  std::string refusal;
};

// The caller's rights, from what the engine says: the calling document must be of the origin of
// the page the webview shows (a frame of another origin, or a page that has navigated away, does
// not inherit the page's rights), and the access table must grant the command to that page in
// window "main". The same rule as the Linux host's check_call (webhost/logic/access_check.h),
// which this lane cannot link yet: its translation unit still needs GLib.
Verdict check_caller(const std::string& command, const std::string& source, const std::string& shown_url) {
  const auto sender = access::parse_url(source);
  const auto sender_origin = sender ? access::origin_of(*sender) : std::nullopt;
  const auto shown = access::parse_url(shown_url);
  const auto shown_origin = shown ? access::origin_of(*shown) : std::nullopt;
  if (!sender_origin || !shown_origin || *sender_origin != *shown_origin) {
    return {false, access::access_refusal_text(command)};
  }
  auto grants = access::check_access(webhost::program_access_table(), command, "main", "main",
                                     access::CallerOrigin::remote(shown_url));
  if (!grants) return {false, std::move(grants.error())};
  return {true, {}};
}

std::string reply_text(const Json& id, bool ok, std::string_view value_json) {
  std::string text = "{\"id\":" + to_json_text(id) + ",\"ok\":" + (ok ? "true" : "false") + ",\"value\":";
  text.append(value_json);
  text += '}';
  return text;
}

}  // namespace

std::wstring bridge_page_script() { return kPageScript; }

void handle_bridge_message(const BridgeMessage& message, PostReply post) {
  const auto parsed = parse_json(message.json);
  if (!parsed || !parsed->is_object()) return;
  const Json& call = *parsed;
  const auto id = call.find("id");
  const auto command = call.find("cmd");
  if (id == call.end() || !id->is_number_integer() || command == call.end() || !command->is_string()) return;

  const std::string name = command->get<std::string>();
  Verdict verdict = check_caller(name, message.source, message.shown_url);
  if (!verdict.admitted) {
    post(reply_text(*id, false, json_string(verdict.refusal)));
    return;
  }

  const auto args = call.find("args");
  CommandCall admitted{
      .name = name,
      .args = args == call.end() ? Json::object() : *args,
      .reply = ReplyHandle([post, id = *id](Reply reply) { post(reply_text(id, reply.ok, reply_json(reply))); }),
      .app = nullptr,  // no dialog service yet: the pickers answer null
  };
  dispatch_command(program_commands(), std::move(admitted));
}

}  // namespace sarvex::win32host
