#include "webhost/logic/access_check.h"

#include "access/url.h"
#include "webhost/logic/local_origin.h"

namespace sarvex::webhost {

CallVerdict check_caller_rights(const access::AccessTable& table, std::string_view command, const CallerFacts& caller) {
  using Kind = CallVerdict::Kind;
  // The caller: the page shown in the main web view, if the call comes from it.
  // One URL model decides: the same parser as the access table's patterns.
  const auto shown = caller.shown_url ? access::parse_url(*caller.shown_url) : std::nullopt;
  const auto shown_origin = shown ? access::origin_of(*shown) : std::nullopt;
  if (!caller.from_main_view || !caller.current_document || !caller.origin || !shown_origin ||
      *shown_origin != *caller.origin) {
    return {Kind::refuse, access::access_refusal_text(command), {}};
  }
  const auto origin = *shown_origin == caller.own_origin ? access::CallerOrigin::local()
                                                  : access::CallerOrigin::remote(*caller.shown_url);

  // The access table.
  auto grants = access::check_access(table, command, "main", "main", origin);
  if (!grants) return {Kind::refuse, std::move(grants.error()), {}};
  return {Kind::admit, {}, std::move(*grants)};
}

CallVerdict check_call(const access::AccessTable& table, std::string_view bridge_key, const CallRequest& request) {
  // A call of the bridge: its key, an origin, a command.
  if (!request.key || !same_secret(*request.key, bridge_key) || !request.origin || !request.command) {
    return {CallVerdict::Kind::drop, {}, {}};
  }
  return check_caller_rights(table, *request.command,
                             CallerFacts{.origin = request.origin,
                                         .current_document = request.current_document,
                                         .from_main_view = request.from_main_view,
                                         .shown_url = request.shown_url,
                                         .own_origin = kAppOrigin});
}

}  // namespace sarvex::webhost
