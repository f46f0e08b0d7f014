// The scheme transport, kept in test builds as the baseline the bridge's transport is measured
// against: each call is a POST to ipc://localhost/COMMAND; it passes the same access check, waits
// for its turn (its body is read asynchronously), and is routed like any call; the reply finishes
// the request.
#pragma once

namespace sarvex::webhost {

struct App;

void register_ipc_scheme(App& app);

}  // namespace sarvex::webhost
