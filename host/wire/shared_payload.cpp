#include "wire/shared_payload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "text/in_parts.h"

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

// Maps the pages of a large payload in parts, several threads at once (text/in_parts.h): most of a
// large mapping's time goes to finding each page of the memory file and entering it. Where the
// system cannot populate a range, its pages come in as they are first read.
void populate_in_parts(void* data, std::size_t size) {
  text::run_in_parts([data, size](std::size_t i) {
    const text::Part part = text::page_part(size, i);
    if (part.length > 0) (void)madvise(static_cast<char*>(data) + part.from, part.length, MADV_POPULATE_READ);
  });
}

}  // namespace

std::expected<platform::FileHandle, std::string> new_payload_file() {
  platform::FileHandle fd(memfd_create("sarvex-payload", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) return std::unexpected(system_error("memfd_create"));
  return fd;
}

std::expected<void, std::string> seal_payload_file(int fd) {
  if (fcntl(fd, F_ADD_SEALS, kSeals) != 0) return std::unexpected(system_error("F_ADD_SEALS"));
  return {};
}

PayloadWriter::~PayloadWriter() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool PayloadWriter::open() {
  if (fd_) return true;
  if (!error_.empty()) return false;
  auto fd = new_payload_file();
  if (!fd) error_ = fd.error();
  else fd_ = std::move(*fd);
  return static_cast<bool>(fd_);
}

// The writer's thread: the queued pieces in order, each left at the queue's head while it is
// written, so that the sender sees it as pending.
void PayloadWriter::write_pieces() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;
    const std::string_view piece = queued_.front();
    lock.unlock();
    const bool wrote = write_all(fd_.get(), std::span<const std::string_view>(&piece, 1));
    const int why = errno;
    lock.lock();
    if (!wrote && failed_errno_ == 0) failed_errno_ = why;
    queued_.pop_front();
    changed_.notify_all();
  }
}

bool PayloadWriter::wait_until_at_most(std::size_t pending) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_.size() <= pending; });
  if (failed_errno_ != 0 && error_.empty()) {
    errno = failed_errno_;
    error_ = system_error("write");
  }
  return error_.empty();
}

bool PayloadWriter::append(std::string_view piece) {
  if (!open()) return false;
  if (!thread_.joinable()) thread_ = std::thread([this] { write_pieces(); });
  {
    const std::lock_guard lock(mutex_);
    queued_.push_back(piece);
  }
  changed_.notify_all();
  size_ += piece.size();
  return wait_until_at_most(1);
}

bool PayloadWriter::drain() { return wait_until_at_most(0); }

std::expected<platform::FileHandle, std::string> PayloadWriter::seal(std::span<const std::string_view> last) {
  if (!drain() || !open()) return std::unexpected(error_);
  if (!write_all(fd_.get(), last)) return std::unexpected(system_error("write"));
  if (auto sealed = seal_payload_file(fd_.get()); !sealed) return std::unexpected(sealed.error());
  return std::move(fd_);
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
  const bool in_parts = text::worth_parts(size);
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (in_parts ? 0 : MAP_POPULATE), fd, 0);
  if (data == MAP_FAILED) return std::unexpected(system_error("mmap"));
  if (in_parts) populate_in_parts(data, size);
  mapped.data_ = data;
  mapped.size_ = size;
  return mapped;
}

}  // namespace sarvex::wire
