#include <windows.h>

#include "platform/error.h"
#include "text/utf.h"

namespace sarvex::platform {

std::string system_message(int code) {
  wchar_t buffer[2048];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(code), 0 /* user's language */,
                                      buffer, sizeof buffer / sizeof buffer[0], nullptr);
  if (length == 0) return "Unknown error";
  std::u16string text(reinterpret_cast<const char16_t*>(buffer), length);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\r' || text.back() == u'\n' ||
                           text.back() == u'\t'))
    text.pop_back();
  return text::utf16_to_utf8(text);
}

int error_code_path_not_found() { return ERROR_PATH_NOT_FOUND; }
int error_code_already_exists() { return ERROR_ALREADY_EXISTS; }

}  // namespace sarvex::platform
