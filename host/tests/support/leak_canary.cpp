// Leaks one allocation on purpose. The sanitizer lane expects LeakSanitizer to report it, so a lane
// whose leak detection is off cannot pass as leak-free.
#include <cstdlib>

void* volatile g_kept = nullptr;

int main() {
  g_kept = std::malloc(77);
  g_kept = nullptr;
  return 0;
}
