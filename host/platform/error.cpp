#include "platform/error.h"

namespace sarvex::platform {

std::string system_error_text(SysError error) {
  if (!error.fixed_text.empty()) return std::string(error.fixed_text);
  return system_message(error.code) + " (os error " + std::to_string(error.code) + ")";
}

std::string system_message(int code) {
  std::string text = raw_system_message(code);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
    text.pop_back();
  return text;
}

}  // namespace sarvex::platform
