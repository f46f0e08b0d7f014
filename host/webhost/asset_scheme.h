// The local origin: app://localhost serves the embedded page files, and nothing else.
#pragma once

namespace sarvex::webhost {

struct App;

void register_asset_scheme(App& app);

}  // namespace sarvex::webhost
