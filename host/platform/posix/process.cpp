#include "platform/process.h"

namespace sarvex::platform {

void use_binary_stdout() {}  // POSIX streams are binary

}  // namespace sarvex::platform
