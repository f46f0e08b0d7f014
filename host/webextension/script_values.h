// Values of the engine's script contexts, held by owners, and the few operations on them that the
// extension's documents and calls share.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "glib/owners.h"

namespace sarvex::webextension {

using Value = glib::GObjectPtr<JSCValue>;

Value item(JSCValue* array, guint index);
Value function_of(JSCContext* context, const char* name, GCallback body, gpointer data, GDestroyNotify drop);
Value call_with(JSCValue* function, JSCValue* first, JSCValue* second = nullptr);
Value evaluate(JSCContext* context, const std::string& script);

// A new Uint8Array, on large pages when it is large.
Value new_byte_array(JSCContext* context, std::size_t size);
// The bytes of a Uint8Array or an ArrayBuffer; nothing for any other value.
std::string_view bytes_of(JSCValue* value);

}  // namespace sarvex::webextension
