#include "platform/error.h"

namespace sarvex::platform {

std::string system_error_text(SysError error) {
  if (!error.fixed_text.empty()) return std::string(error.fixed_text);
  return system_message(error.code) + " (os error " + std::to_string(error.code) + ")";
}

}  // namespace sarvex::platform
