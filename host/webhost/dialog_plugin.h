// The dialog service as a plugin of the host, registered under the name "dialog".
#pragma once

#include "webhost/host.h"

namespace sarvex::webhost {

inline constexpr const char* kDialogPluginName = "dialog";

// The page calls its commands as "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save".
Plugin dialog_plugin();

}  // namespace sarvex::webhost
