// Texts between the host and the system: Windows and the engine speak UTF-16 (the engine hands
// out strings that its caller frees); the host speaks UTF-8.
#pragma once

#include <windows.h>
#include <objbase.h>  // CoTaskMemFree

#include <string>
#include <string_view>

#include "access/url.h"
#include "text/utf.h"

namespace sarvex::win32host {

inline std::wstring wide(std::string_view utf8) {
  const std::u16string utf16 = text::utf8_to_utf16(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

inline std::string narrow(std::wstring_view utf16) {
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

// A string property the engine allocates for its caller, in UTF-8; empty when it gives none.
template <typename Object, typename Getter>
std::string engine_string(Object* object, Getter getter) {
  LPWSTR text = nullptr;
  std::string utf8;
  if (SUCCEEDED((object->*getter)(&text)) && text) utf8 = narrow(text);
  CoTaskMemFree(text);
  return utf8;
}

// The origin of a URL, empty when it has none.
inline std::string origin_text(const std::string& url) {
  const auto parsed = access::parse_url(url);
  const auto origin = parsed ? access::origin_of(*parsed) : std::nullopt;
  return origin ? *origin : std::string();
}

}  // namespace sarvex::win32host
