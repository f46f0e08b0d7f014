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

// An XDG base folder of the user: `xdg_value` (XDG_DATA_HOME, XDG_STATE_HOME...) when it is an
// absolute path, else `home`/`under_home`; none when neither is usable.
std::optional<std::string> xdg_base_folder(const char* xdg_value, const char* home, std::string_view under_home);

namespace native {
SysResult<void> make_folder(std::string_view path);
}  // namespace native

}  // namespace sarvex::platform
