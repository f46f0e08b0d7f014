#include "webhost/logic/access_check.h"

#include "access/url.h"
#include "webhost/logic/local_origin.h"

namespace sarvex::webhost {

CallVerdict check_call(const access::AccessTable& table, std::string_view bridge_key, const CallRequest& request) {
  using Kind = CallVerdict::Kind;
  // 1. A call of the bridge: its key, an origin, a command.
  if (!request.key || !same_secret(*request.key, bridge_key) || !request.origin || !request.command) {
    return {Kind::drop, {}, {}};
  }
  const std::string& command = *request.command;

  // 2. The caller: the page shown in the main web view, if the request comes from it.
  // One URL model decides: the same parser as the access table's patterns.
  const auto shown = request.shown_url ? access::parse_url(*request.shown_url) : std::nullopt;
  const auto shown_origin = shown ? access::origin_of(*shown) : std::nullopt;
  if (!request.from_main_view || !request.current_document || !shown_origin || *shown_origin != *request.origin) {
    return {Kind::refuse, access::access_refusal_text(command), {}};
  }
  const auto caller = *shown_origin == kAppOrigin ? access::CallerOrigin::local()
                                                  : access::CallerOrigin::remote(*request.shown_url);

  // 3. The access table.
  auto grants = access::check_access(table, command, "main", "main", caller);
  if (!grants) return {Kind::refuse, std::move(grants.error()), {}};
  return {Kind::admit, {}, std::move(*grants)};
}

}  // namespace sarvex::webhost
