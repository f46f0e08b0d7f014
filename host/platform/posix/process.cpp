#include <malloc.h>

#include <csignal>

#include "platform/process.h"

namespace sarvex::platform {

void prepare_process() {
  constexpr int kKeepBelow = 256 << 20;
  mallopt(M_MMAP_THRESHOLD, kKeepBelow);
  mallopt(M_TRIM_THRESHOLD, kKeepBelow);
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit must fail the write, not end the program
}

}  // namespace sarvex::platform
