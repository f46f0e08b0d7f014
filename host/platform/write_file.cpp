// The write protocol of write_file.
#include <new>
#include <utility>

#include "platform/file_steps.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/native_files.h"
#include "platform/write_journal.h"

namespace sarvex::platform {
namespace {

bool is_missing(std::string_view path) {
  const auto type = file_type_followed(path);
  return !type && type.error().kind == ErrorKind::not_found;
}

}  // namespace

// In place, never by replacing the file: the same file must keep its identity, attributes and
// links. Before the first byte changes, the old content is copied in bounded chunks to a journal
// entry in the user's private state folder, with the new content's fingerprints, and the space the
// new content adds is reserved. A failure puts the old content back from that copy; a killed
// process leaves the entry, which the next start, read or write of the path uses. Either way the
// file holds the old content or the new one, whole.
SysResult<void> write_file(std::string_view path, std::string_view content) {
  if (const auto fault = injected_error(WriteStep::open)) return std::unexpected(*fault);
  Entry entry;
  if (const auto absolute = native::absolute_path(path)) {
    (void)recover_entries(*absolute, Occasion::write);
    if (auto started = start_entry(entry, *absolute, content); !started) return std::unexpected(started.error());
  }
  // A file about to be created: the entry is sealed before it exists, so a stop there leaves none.
  if (entry.taken() && is_missing(path)) {
    if (const auto fault = injected_error(WriteStep::seal)) {
      if (!is_crash(*fault)) entry.drop();
      return std::unexpected(*fault);
    }
  }
  auto opened = native::open_for_write(path);
  if (!opened) {
    entry.drop();
    return std::unexpected(opened.error());
  }
  native::WriteTarget target = std::move(*opened);
  FileHandle& file = target.file;

  auto give_up = [&](SysError error) -> SysResult<void> {
    if (is_crash(error)) return std::unexpected(error);  // as killed: everything stays as it is
    if (target.created) native::remove_created(file, path);
    file.reset();
    entry.drop();
    return std::unexpected(error);
  };

  std::optional<SysError> failure;
  try {
    if (entry.taken()) {
      if (auto kept = keep_old_state(entry, target); !kept) return give_up(kept.error());
    }
    if (const auto fault = injected_error(WriteStep::reserve)) return give_up(*fault);
    if (auto reserved = native::reserve(file, target.old_size, content.size()); !reserved)
      return give_up(reserved.error());

    auto written = write_all(file, content, 0, WriteStep::write,
                             [&entry](std::size_t done) { entry.note_progress(done); });
    if (written) written = set_length(file, content.size());
    if (written && flushes_for_power_loss() && entry.sealed) written = native::flush(file);
    if (written) {
      if (const auto fault = injected_error(WriteStep::commit)) written = std::unexpected(*fault);
    }
    if (!written) {
      if (!is_crash(written.error()) && !target.created && entry.sealed)
        (void)restore_from(entry.file, entry.header, file);
      return give_up(written.error());
    }
  } catch (const std::bad_alloc&) {
    failure = SysError::of(ErrorKind::out_of_memory);
  }
  if (failure) return give_up(*failure);
  file.reset();
  entry.drop();
  return {};
}

}  // namespace sarvex::platform
