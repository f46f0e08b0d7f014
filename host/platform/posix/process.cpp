#include <malloc.h>

#include "platform/process.h"

namespace sarvex::platform {

void prepare_process() {
  constexpr int kKeepBelow = 256 << 20;
  mallopt(M_MMAP_THRESHOLD, kKeepBelow);
  mallopt(M_TRIM_THRESHOLD, kKeepBelow);
}

void use_binary_stdout() {}  // POSIX streams are binary

}  // namespace sarvex::platform
