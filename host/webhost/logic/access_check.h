// Who is calling, and whether they may: the checks that every call of the bridge passes, in their
// order, before anything runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access.h"

namespace sarvex::webhost {

// What the engine says about one call. Nothing in it but the command comes from the page's script:
// the key is added by the bridge's web-process extension (over the scheme kept for measurements, by
// that scheme's page script), the caller's origin is the one its document had before any script
// ran, as the extension's own script world read it (over the scheme, the Origin header, which a
// page cannot set), and the URL is what the web view shows.
struct CallRequest {
  std::optional<std::string> origin;     // the calling document's origin
  bool current_document = true;          // that document is still the one its frame shows
  std::optional<std::string> key;        // the bridge key the call carries
  std::optional<std::string> command;    // the command's name
  bool from_main_view = false;           // sent by the main window's web view
  std::optional<std::string> shown_url;  // the URL that web view shows now
};

struct CallVerdict {
  enum class Kind {
    drop,    // no reply at all: not a call of the bridge (no or wrong key, no origin, no command)
    refuse,  // reply `refusal`, run nothing
    admit,   // run `command` with `grants`
  };
  Kind kind = Kind::drop;
  std::string refusal;
  std::vector<CommandGrant> grants;
};

// Who calls, as the engine says, whatever carried the call: the steps that every host takes.
struct CallerFacts {
  std::optional<std::string> origin;     // the calling document's origin
  bool current_document = true;          // that document is still the one its frame shows
  bool from_main_view = false;           // sent by the main window's web view
  std::optional<std::string> shown_url;  // the URL that web view shows now
  std::string_view own_origin;           // the origin of the host's own page, whose callers are local
};

// The caller's rights to `command`, for a call known to be a call of the bridge:
// 1. the caller's origin: the call must come from the main web view, from a document its frame
//    still shows, and its origin must be the origin of the page shown there now, else it is refused
//    (a frame of another origin, or a page that has navigated away, does not inherit the rights of
//    the page shown; a frame of the page's own origin has the page's rights). The caller is local
//    when that page is the host's own (of `own_origin`), remote with the page's URL otherwise;
// 2. the access table, for window "main" and webview "main": refused, or admitted with the
//    grants that match.
// Never drops: the verdict is refuse or admit.
CallVerdict check_caller_rights(const access::AccessTable& table, std::string_view command, const CallerFacts& caller);

// A call of the web-process extension's transport: first the bridge key, the caller's origin and
// the command, else it is dropped; then check_caller_rights.
// The caller then dispatches an admitted call.
CallVerdict check_call(const access::AccessTable& table, std::string_view bridge_key, const CallRequest& request);

}  // namespace sarvex::webhost
