// Folders: the type of a file-system object, links followed, listing a folder's entries and
// creating a folder with its missing parents.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/paths.h"

namespace sarvex::platform {

// What a file-system object is. A link is a symbolic link or, on Win32, a junction: a name that
// stands for another; other is what is neither a regular file nor a folder (a FIFO, a socket, a
// device).
enum class FileType { regular, folder, link, other };

inline bool is_regular_file(FileType type) { return type == FileType::regular; }
inline bool is_folder(FileType type) { return type == FileType::folder; }
inline bool is_link(FileType type) { return type == FileType::link; }

// The type of what `path` names, links followed to their target.
SysResult<FileType> file_type_followed(std::string_view path);

// One entry of a folder, as its enumeration gives it (links not followed). The name is UTF-8:
// unpaired surrogates (Win32) and ill-formed bytes (POSIX) become U+FFFD.
// A non-owning callable: listing a large folder calls it once per entry, without allocating.
class EntryVisitor {
 public:
  template <class F>
  EntryVisitor(F& f)  // NOLINT: implicit, like a function reference
      : context_(&f), call_([](void* c, std::string_view n, FileType t) { (*static_cast<F*>(c))(n, t); }) {}
  void operator()(std::string_view name, FileType type) const { call_(context_, name, type); }

 private:
  void* context_;
  void (*call_)(void*, std::string_view, FileType);
};

// Calls `visit` for every entry of the folder except . and .., in the system's order. Fails with
// the first refusal, whether at the start or part-way; an empty folder is no failure.
SysResult<void> for_each_entry(std::string_view folder, EntryVisitor visit);

// Creating a folder with its missing parents, over two primitives: make_folder (one folder,
// parent not created; "already exists" and "not found" told by the error's kind) and is_folder_at
// (the type with links followed is a folder).
struct FolderMaker {
  std::function<SysResult<void>(std::string_view path)> make_folder;
  std::function<bool(std::string_view path)> is_folder_at;
};
SysResult<void> create_folder_tree(std::string_view path, PathStyle style, const FolderMaker& maker);

// The same on the real file system.
SysResult<void> create_folder_tree(std::string_view path);

// An XDG base folder of the user: `xdg_value` (XDG_DATA_HOME, XDG_STATE_HOME...) when it is an
// absolute path, else `home`/`under_home`; none when neither is usable.
std::optional<std::string> xdg_base_folder(const char* xdg_value, const char* home, std::string_view under_home);

namespace native {
SysResult<void> make_folder(std::string_view path);
}  // namespace native

}  // namespace sarvex::platform
