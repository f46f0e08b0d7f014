#include "text/large_buffer.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace sarvex::text {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

void advise_large_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
  if (size < 2 * kLargePage) return;
  // The large pages wholly inside [data, data + size).
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLargePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void resize_fresh(std::string& out, std::size_t size) {
  out.resize_and_overwrite(size, [size](char* data, std::size_t) {
    advise_large_pages(data, size);
    return size;
  });
}

}  // namespace sarvex::text
