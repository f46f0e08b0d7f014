#include "platform/file_handle.h"

#include <windows.h>

namespace sarvex::platform {

void close_file(NativeFile file) { CloseHandle(file); }

}  // namespace sarvex::platform
