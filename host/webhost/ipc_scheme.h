// The command transport: each call of the page is a POST to ipc://localhost/COMMAND; it passes the
// access check, waits for its turn, and is routed to its plugin or the program's dispatcher; the
// reply finishes the request.
#pragma once

namespace sarvex::webhost {

struct App;

void register_ipc_scheme(App& app);

}  // namespace sarvex::webhost
