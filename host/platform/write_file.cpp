// The write protocol of write_file.
#include <new>
#include <optional>
#include <utility>

#include "platform/file_steps.h"
#include "platform/files.h"
#include "platform/native_files.h"
#include "platform/write_journal.h"

namespace sarvex::platform {

// In place, never by replacing the file: the same file must keep its identity, attributes and
// links. Entries that a killed write left for this file are settled first (write_journal.h). The
// space the new content adds is reserved, so that the copy cannot take it; then the old content
// is copied to a journal entry, and the file is written. A failure puts the old content back from
// that copy; a killed process leaves the entry, and recovery keeps the old content for the person.
// When no copy can be made, the file is written as a plain write would write it: the copy never
// makes a save fail.
SysResult<void> write_file(std::string_view path, std::string_view content, const std::function<void()>& whole) {
  auto opened = native::open_for_write(path);
  if (!opened) return std::unexpected(opened.error());
  native::WriteTarget target = std::move(*opened);
  FileHandle& file = target.file;
  const auto identity = native::identity_of(file);
  const auto absolute = native::absolute_path(path);
  Entry entry;

  // The file has not changed yet: what the call created goes, and nothing else happens.
  auto give_up = [&](SysError error) -> SysResult<void> {
    if (target.created) native::remove_created(file, path);
    file.reset();
    drop(entry);
    return std::unexpected(error);
  };
  // The file may have changed: the old content is put back from the copy, or set aside.
  auto fail_written = [&](SysError error) -> SysResult<void> {
    if (target.created || !entry.sealed) return give_up(error);
    auto restored = copy_range(entry.old, 0, file, 0, target.old_size, false);
    if (restored) restored = set_length(file, target.old_size);
    if (restored && flushes_for_power_loss()) restored = native::flush(file);
    file.reset();
    if (restored) drop(entry);
    else set_aside(entry, *absolute);
    return std::unexpected(error);
  };

  std::optional<SysError> failure;
  bool changing = false;
  try {
    if (identity && absolute && !target.created) settle_entries_of(file, *identity, *absolute, Occasion::write);
    if (auto reserved = native::reserve(file, target.old_size, content.size()); !reserved)
      return give_up(reserved.error());
    if (identity && absolute) keep_old_content(entry, *absolute, target, *identity);
    changing = true;
    auto written = write_all(file, content, 0);
    if (written) written = set_length(file, content.size());
    if (written && flushes_for_power_loss() && entry.sealed) written = native::flush(file);
    if (!written) return fail_written(written.error());
  } catch (const std::bad_alloc&) {
    failure = SysError::of(ErrorKind::out_of_memory);
  }
  if (failure) return changing ? fail_written(*failure) : give_up(*failure);
  file.reset();
  if (whole) whole();
  drop(entry);
  return {};
}

}  // namespace sarvex::platform
