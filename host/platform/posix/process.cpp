#include <malloc.h>

#include "platform/process.h"

namespace sarvex::platform {

void prepare_process() {
  constexpr int kKeepBelow = 256 << 20;
  mallopt(M_MMAP_THRESHOLD, kKeepBelow);
  mallopt(M_TRIM_THRESHOLD, kKeepBelow);
}

}  // namespace sarvex::platform
