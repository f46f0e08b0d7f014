#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/process.h"

namespace sarvex::platform {

void prepare_process() {}  // the Windows heap needs no tuning here

void use_binary_stdout() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace sarvex::platform
