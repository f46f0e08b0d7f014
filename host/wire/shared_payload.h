// Large payloads between the web process and the host: a sealed memory file. The sender writes the
// bytes with write() (fresh pages written through a mapping cost ten times more) and seals the file
// against any change; the receiver checks the seals before it maps the file, so the bytes it reads
// cannot change or vanish under it.
#pragma once

#include <cstddef>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_handle.h"

namespace sarvex::wire {

// A sealed memory file holding `pieces` one after the other.
std::expected<platform::FileHandle, std::string> seal_payload(std::span<const std::string_view> pieces);
inline std::expected<platform::FileHandle, std::string> seal_payload(std::string_view bytes) {
  return seal_payload(std::span<const std::string_view>(&bytes, 1));
}

// The bytes of a sealed memory file, mapped read-only until this is destroyed.
class MappedPayload {
 public:
  MappedPayload() = default;
  MappedPayload(MappedPayload&& other) noexcept;
  MappedPayload& operator=(MappedPayload&& other) noexcept;
  MappedPayload(const MappedPayload&) = delete;
  MappedPayload& operator=(const MappedPayload&) = delete;
  ~MappedPayload();

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

  friend std::expected<MappedPayload, std::string> map_payload(int fd);

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Maps a memory file that its sender sealed against writing, growing and shrinking; refuses any
// other file, which its sender could still change or cut while it is read.
std::expected<MappedPayload, std::string> map_payload(int fd);

}  // namespace sarvex::wire
