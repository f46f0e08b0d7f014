#include "webhost/dialog_plugin.h"

namespace sarvex::webhost {
namespace {

// The message, open and save commands are not there yet: every call is left to the bridge,
// which answers "Command plugin:dialog|NAME not found".
Handled handle_dialog_command(CommandCall&&) { return Handled::no; }

}  // namespace

Plugin dialog_plugin() { return Plugin{kDialogPluginName, "", handle_dialog_command}; }

}  // namespace sarvex::webhost
