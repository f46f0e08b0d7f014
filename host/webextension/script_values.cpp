/*
 * Wraps the engine's C calls on script values so that each returned reference goes straight into
 * an owner, and opens byte arrays to native code in place. An exception raised by a script stays
 * pending in its context for the caller to clear.
 */
#include "webextension/script_values.h"

#include "text/large_buffer.h"

namespace sarvex::webextension {

using glib::adopt;

Value item(JSCValue* array, guint index) { return adopt(jsc_value_object_get_property_at_index(array, index)); }

Value function_of(JSCContext* context, const char* name, GCallback body, gpointer data, GDestroyNotify drop) {
  // Variadic: the body gets however many arguments the script passed, as one GPtrArray, and must
  // check its length.
  return adopt(jsc_value_new_function_variadic(context, name, body, data, drop, JSC_TYPE_VALUE));
}

Value call_with(JSCValue* function, JSCValue* first, JSCValue* second) {
  return adopt(second ? jsc_value_function_call(function, JSC_TYPE_VALUE, first, JSC_TYPE_VALUE, second, G_TYPE_NONE)
                      : jsc_value_function_call(function, JSC_TYPE_VALUE, first, G_TYPE_NONE));
}

Value evaluate(JSCContext* context, const std::string& script) {
  return adopt(jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size())));
}

// The engine leaves a new array's pages untouched, and on these systems faulting in 64 MiB of
// 4 KiB pages took longer than filling them.
Value new_byte_array(JSCContext* context, std::size_t size) {
  Value array = adopt(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
  gsize length = 0;
  text::advise_large_pages(jsc_value_typed_array_get_data(array.get(), &length), size);
  return array;
}

std::string_view bytes_of(JSCValue* value) {
  gsize size = 0;
  const void* data = nullptr;
  if (jsc_value_is_typed_array(value)) {
    gsize length = 0;
    data = jsc_value_typed_array_get_data(value, &length);
    // Size in bytes, where length counts elements: three 16-bit elements give length 3 but size 6.
    size = jsc_value_typed_array_get_size(value);
  } else if (jsc_value_is_array_buffer(value)) {
    data = jsc_value_array_buffer_get_data(value, &size);
  }
  // The view owns nothing, so the value must outlive it.
  return {static_cast<const char*>(data), data ? size : 0};
}

}  // namespace sarvex::webextension
