// Folders: the tests on file-system objects, reading a path's attributes with links followed,
// listing a folder's entries and creating a folder with its missing parents.
//
// Objects are described by the Win32 attribute word and reparse tag on both platforms; the POSIX
// half maps what stat() and readdir() say onto the same record, so the tests are shared.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace sarvex::platform {

inline constexpr std::uint32_t kAttributeDirectory = 0x10;       // FILE_ATTRIBUTE_DIRECTORY
inline constexpr std::uint32_t kAttributeDevice = 0x40;          // FILE_ATTRIBUTE_DEVICE
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;   // FILE_ATTRIBUTE_REPARSE_POINT
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;
inline constexpr std::uint32_t kReparseTagSymlink = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK

// What the system says about one object. The tag counts only when kAttributeReparsePoint is set.
struct FileAttributes {
  std::uint32_t attributes = 0;
  std::uint32_t reparse_tag = 0;
  bool operator==(const FileAttributes&) const = default;
};

// A symbolic link or junction: a reparse point standing for another name.
bool is_name_surrogate(FileAttributes a);
// Not a folder and not a link. Windows reserves kAttributeDevice for the system (it never shows on
// file-system entries); the POSIX half sets it on FIFOs, sockets and devices, which are neither
// regular files nor folders.
bool is_regular_file(FileAttributes a);
bool is_folder(FileAttributes a);

// The attributes of what `path` names, links followed to their target.
SysResult<FileAttributes> attributes_followed(std::string_view path);

// The Win32 way of reading attributes with links followed, as decisions over the results of two
// readings, so the fall-backs are testable with records:
// - open_handle(open_reparse_point): open the path (CreateFileW, no access rights, backup
//   semantics; links followed unless open_reparse_point) and read attributes and tag from it;
// - read_entry(): the path's own entry in its folder (FindFirstFileExW).
// Refused with access denied (5) or a sharing violation (32): the entry is used instead, unless it
// cannot be read or is a link. Refused with 1920 (the link cannot be followed): the object itself,
// if it is not a link. Otherwise, and whenever a fall-back fails, the first refusal stands.
struct AttributeSources {
  std::function<SysResult<FileAttributes>(bool open_reparse_point)> open_handle;
  std::function<SysResult<FileAttributes>()> read_entry;
};
SysResult<FileAttributes> attributes_by_steps(const AttributeSources& sources);

// One entry of a folder, as its enumeration gives it (links not followed). The name is UTF-8:
// unpaired surrogates (Win32) and ill-formed bytes (POSIX) become U+FFFD.
// A non-owning callable: listing a large folder calls it once per entry, without allocating.
class EntryVisitor {
 public:
  template <class F>
  EntryVisitor(F& f)  // NOLINT: implicit, like a function reference
      : context_(&f), call_([](void* c, std::string_view n, FileAttributes a) { (*static_cast<F*>(c))(n, a); }) {}
  void operator()(std::string_view name, FileAttributes attributes) const { call_(context_, name, attributes); }

 private:
  void* context_;
  void (*call_)(void*, std::string_view, FileAttributes);
};

// Calls `visit` for every entry of the folder except . and .., in the system's order. Fails with
// the first refusal, whether at the start or part-way; an empty folder is no failure.
SysResult<void> for_each_entry(std::string_view folder, EntryVisitor visit);

// The Win32 search pattern that enumerates a folder: `folder` then `*`, with a backslash between
// unless it ends in a separator or is a bare drive such as D: (whose pattern D:* enumerates the
// drive's current folder). `folder` is not empty.
std::string win32_search_pattern(std::string_view folder);

enum class PathStyle { win32, posix };
#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::win32;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;
#endif

// The folder that holds `path`, as a prefix of its text: the path without its last component and
// the separators before it ("a\b\" gives "a", "a" gives ""). Roots have none: on Win32 D:\, D:,
// \, \\server\share, \\?\D:\ ; on POSIX /. Nor has the empty path.
std::optional<std::string_view> parent_path(std::string_view path, PathStyle style);

// Creating a folder with its missing parents, over two primitives: make_folder (one folder,
// parent not created; "already exists" and "not found" told by the error's kind) and is_folder_at
// (attributes with links followed name a folder).
struct FolderMaker {
  std::function<SysResult<void>(std::string_view path)> make_folder;
  std::function<bool(std::string_view path)> is_folder_at;
};
SysResult<void> create_folder_tree(std::string_view path, PathStyle style, const FolderMaker& maker);

// The same on the real file system.
SysResult<void> create_folder_tree(std::string_view path);

namespace native {
SysResult<void> make_folder(std::string_view path);
}  // namespace native

}  // namespace sarvex::platform
