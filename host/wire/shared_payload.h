// Large payloads between the web process and the host: a sealed memory file. The sender writes the
// bytes with write() (fresh pages written through a mapping cost ten times more) and seals the file
// against any change; the receiver checks the seals before it maps the file, so the bytes it reads
// cannot change or vanish under it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "platform/file_handle.h"

namespace sarvex::wire {

// A new, empty memory file that can be sealed.
std::expected<platform::FileHandle, std::string> new_payload_file();
// Seals a memory file against any change, as its sender does before it hands it over; no writable
// mapping of it may remain.
std::expected<void, std::string> seal_payload_file(int fd);

// A payload written out while its sender is still making it: each piece given to append() is
// written to the memory file by a thread of the writer's own while the sender makes the next one
// (writing fresh pages of a memory file costs about as much as encoding the text that fills them),
// then the last pieces and the seals. The file is made at the first piece.
class PayloadWriter {
 public:
  PayloadWriter() = default;
  PayloadWriter(const PayloadWriter&) = delete;
  PayloadWriter& operator=(const PayloadWriter&) = delete;
  // Waits for the piece being written, if any.
  ~PayloadWriter();

  // Starts writing `piece`, whose bytes must stay as they are until a later append() or drain()
  // returns; returns once every piece before it is written, so that the sender may reuse the
  // memory of the one before. False once a piece could not be written (error() says why).
  bool append(std::string_view piece);
  // Returns once every piece is written; false when one could not be.
  bool drain();
  // The bytes given to append() so far.
  std::size_t size() const { return size_; }
  const std::string& error() const { return error_; }

  // Writes `last` after what append() was given and seals the file.
  std::expected<platform::FileHandle, std::string> seal(std::span<const std::string_view> last);

 private:
  bool open();
  void write_pieces();
  bool wait_until_at_most(std::size_t pending);

  platform::FileHandle fd_;
  std::size_t size_ = 0;
  std::string error_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string_view> queued_;  // the first one is being written
  int failed_errno_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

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
