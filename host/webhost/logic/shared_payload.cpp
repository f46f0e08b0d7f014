/*
 * Carries a payload in an anonymous memory file: one side fills and seals it, the other checks the
 * seals and maps it read-only. The caller of seal_payload owns the descriptor it returns, and
 * map_payload leaves its descriptor open. The mapping belongs to the MappedPayload, which can be
 * moved and unmaps it when destroyed.
 */
#include "webhost/logic/shared_payload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sarvex::webhost {
namespace {

constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::expected<int, std::string> seal_payload(std::string_view bytes) {
  const int fd = memfd_create("sarvex-payload", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(system_error("memfd_create"));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // The text is made before close, which may change errno.
      const std::string error = system_error("write");
      close(fd);
      return std::unexpected(error);
    }
    done += static_cast<std::size_t>(wrote);
  }
  // Sealing comes after the last write, as the write seal forbids any more; F_SEAL_SEAL then fixes
  // the set of seals.
  if (fcntl(fd, F_ADD_SEALS, kSeals) != 0) {
    const std::string error = system_error("F_ADD_SEALS");
    close(fd);
    return std::unexpected(error);
  }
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
  // All four seals are required: if the file could still shrink, reading a mapped page past its
  // new end would raise SIGBUS.
  if ((seals & kSeals) != kSeals) return std::unexpected(std::string("the payload's memory file is not sealed"));
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::unexpected(system_error("fstat"));
  MappedPayload mapped;
  // mmap rejects a length of zero, so an empty payload is a null pointer with size 0 and nothing
  // to unmap.
  if (status.st_size == 0) return mapped;
  const auto size = static_cast<std::size_t>(status.st_size);
  // Populated at once: faulting fresh pages in one by one costs more than the copy it saves.
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return std::unexpected(system_error("mmap"));
  mapped.data_ = data;
  mapped.size_ = size;
  return mapped;
}

}  // namespace sarvex::webhost
