#include "platform/file_handle.h"

#include <unistd.h>

namespace sarvex::platform {

void close_file(NativeFile file) { ::close(file); }

}  // namespace sarvex::platform
