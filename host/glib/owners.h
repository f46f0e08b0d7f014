// Owners for GLib and GObject references, so that each reference is released exactly once, on
// every path, by the scope that holds it. Both the host and its web-process extension use them.
#pragma once

#include <glib-object.h>

#include <memory>

namespace sarvex::glib {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
// Calls `release`, the C function that frees the value or drops the reference held on it (boxed
// types of the engine, errors, URIs, string vectors).
template <auto release>
struct Release {
  template <class T>
  void operator()(T* handle) const { release(handle); }
};

// Holds one reference on a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a constructor's, a "transfer full" result).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

// Takes a new reference of its own on an object borrowed from someone else.
template <class T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

using GChars = std::unique_ptr<gchar, GFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Holds one reference on a value of a type that is not a GObject, released by `release`:
// Owned<WebKitUserScript, webkit_user_script_unref>.
template <class T, auto release>
using Owned = std::unique_ptr<T, Release<release>>;

using GErrorPtr = Owned<GError, g_error_free>;
using GUriPtr = Owned<GUri, g_uri_unref>;
using GStrv = Owned<gchar*, g_strfreev>;

}  // namespace sarvex::glib
