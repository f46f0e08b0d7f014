#include "wire/shared_payload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sarvex::wire {
namespace {

constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Writes every byte of `pieces`, a few pieces per system call.
bool write_all(int fd, std::span<const std::string_view> pieces) {
  std::size_t piece = 0;
  std::size_t done = 0;  // of pieces[piece]
  while (piece < pieces.size()) {
    iovec parts[16];
    int count = 0;
    for (std::size_t i = piece; i < pieces.size() && count < 16; ++i) {
      const std::size_t skip = i == piece ? done : 0;
      parts[count++] = {const_cast<char*>(pieces[i].data()) + skip, pieces[i].size() - skip};
    }
    ssize_t wrote = writev(fd, parts, count);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    // Past the pieces now written whole, into the one written in part.
    auto left = static_cast<std::size_t>(wrote);
    while (piece < pieces.size() && left >= pieces[piece].size() - done) {
      left -= pieces[piece].size() - done;
      ++piece;
      done = 0;
    }
    if (piece < pieces.size()) done += left;
    if (wrote == 0 && piece < pieces.size()) {
      errno = EIO;
      return false;
    }
  }
  return true;
}

}  // namespace

std::expected<platform::FileHandle, std::string> seal_payload(std::span<const std::string_view> pieces) {
  platform::FileHandle fd(memfd_create("sarvex-payload", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) return std::unexpected(system_error("memfd_create"));
  if (!write_all(fd.get(), pieces)) return std::unexpected(system_error("write"));
  if (fcntl(fd.get(), F_ADD_SEALS, kSeals) != 0) return std::unexpected(system_error("F_ADD_SEALS"));
  return fd;
}

MappedPayload::MappedPayload(MappedPayload&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedPayload& MappedPayload::operator=(MappedPayload&& other) noexcept {
  if (this != &other) {
    if (data_) munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedPayload::~MappedPayload() {
  if (data_) munmap(data_, size_);
}

std::expected<MappedPayload, std::string> map_payload(int fd) {
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0) return std::unexpected(system_error("F_GET_SEALS"));
  if ((seals & kSeals) != kSeals) return std::unexpected(std::string("the payload's memory file is not sealed"));
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::unexpected(system_error("fstat"));
  MappedPayload mapped;
  if (status.st_size == 0) return mapped;
  const auto size = static_cast<std::size_t>(status.st_size);
  // Populated at once: faulting fresh pages in one by one costs more than the copy it saves.
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return std::unexpected(system_error("mmap"));
  mapped.data_ = data;
  mapped.size_ = size;
  return mapped;
}

}  // namespace sarvex::wire
