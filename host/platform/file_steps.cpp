#include "platform/file_steps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/native_files.h"

namespace sarvex::platform {
namespace {

constexpr std::string_view kShortWrite = "failed to write whole buffer";
constexpr std::size_t kMaxWriteChunk = std::size_t{1} << 30;
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;  // the memory a copy takes, whatever the file's size
// A copy inside the system takes no memory of ours: larger steps, fewer calls.
constexpr std::size_t kKernelCopyChunk = std::size_t{1} << 28;

bool all_zero(std::string_view chunk) {
  return chunk.empty() || (chunk.front() == 0 && std::memcmp(chunk.data(), chunk.data() + 1, chunk.size() - 1) == 0);
}

}  // namespace

SysResult<void> write_all(const FileHandle& file, std::string_view data, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    auto written = native::write_at(file, data.data() + done, std::min(data.size() - done, kMaxWriteChunk), offset + done);
    if (!written) return std::unexpected(written.error());
    if (*written == 0) return std::unexpected(SysError::text(kShortWrite));
    done += *written;
  }
  return {};
}

SysResult<void> copy_range(const FileHandle& from, std::uint64_t from_offset, const FileHandle& to,
                           std::uint64_t to_offset, std::uint64_t length, bool holes) {
  std::vector<char> buffer;
  std::uint64_t done = 0;
  // At most `limit` bytes from `done` on, and, with `holes`, not past the next hole, so that no hole
  // is written as zeros.
  auto step_size = [&](std::size_t limit) {
    auto size = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, limit));
    if (holes) {
      const auto hole = native::next_hole(from, from_offset + done);
      if (hole && *hole > from_offset + done)
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, *hole - from_offset - done));
    }
    return size;
  };
  while (done < length) {
    if (holes && done + 1 < length) {  // skip what the file system says is a hole
      const auto data = native::next_data(from, from_offset + done);
      if (data && *data > from_offset + done) {
        done = std::min(*data - from_offset, length - 1);
        continue;
      }
    }
    if (native::kCopiesInKernel && buffer.empty()) {  // no trip through our memory, while the system copies
      auto copied = native::copy_at(from, from_offset + done, to, to_offset + done, step_size(kKernelCopyChunk));
      if (!copied) return std::unexpected(copied.error());
      if (*copied > 0) {
        done += *copied;
        continue;
      }
    }
    if (buffer.empty()) buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyChunk)));
    auto got = native::read_at(from, buffer.data(), step_size(buffer.size()), from_offset + done);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(SysError::text(kShortWrite));  // the source shrank meanwhile
    const std::string_view chunk(buffer.data(), *got);
    std::string_view put = chunk;
    if (holes && all_zero(chunk)) put = done + *got == length ? chunk.substr(chunk.size() - 1) : std::string_view();
    if (!put.empty()) {
      const std::uint64_t at = to_offset + done + (chunk.size() - put.size());
      if (auto written = write_all(to, put, at); !written) return written;
    }
    done += *got;
  }
  return {};
}

SysResult<bool> read_exact(const FileHandle& file, char* data, std::uint64_t size, std::uint64_t offset) {
  std::uint64_t done = 0;
  while (done < size) {
    auto got = native::read_at(file, data + done, static_cast<std::size_t>(size - done), offset + done);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return false;
    done += *got;
  }
  return true;
}

// Where the system keeps an allocation size (Win32), it is cut first; the end of file is set in
// any case, since the allocation only cuts. The length stands if either took; when both refuse,
// the last refusal is the error.
SysResult<void> set_length(const FileHandle& file, std::uint64_t length) {
  bool allocation_cut = false;
  if constexpr (native::kHasAllocationSize)
    allocation_cut = native::set_allocation(file, length).has_value();
  auto by_end = native::set_end(file, length);
  if (by_end || allocation_cut) return {};
  return by_end;
}

}  // namespace sarvex::platform
