#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace sarvex::platform {

std::string system_message(int code) {
  char buffer[256];
  // GNU strerror_r: returns the message, which may or may not live in `buffer`.
  std::string text = strerror_r(code, buffer, sizeof buffer);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\t'))
    text.pop_back();
  return text;
}

int error_code_path_not_found() { return ENOENT; }
int error_code_already_exists() { return EEXIST; }

}  // namespace sarvex::platform
