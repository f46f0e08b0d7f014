// The Win32 attribute word and reparse tag: what they make of an object's type, and the way of
// reading a path's attributes with links followed, as decisions over the results of two readings.
// Pure functions, so that the rules and the fall-backs are tested with records in both lanes.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/error.h"
#include "platform/folders.h"

namespace sarvex::platform {

inline constexpr std::uint32_t kAttributeDirectory = 0x10;       // FILE_ATTRIBUTE_DIRECTORY
inline constexpr std::uint32_t kAttributeDevice = 0x40;          // FILE_ATTRIBUTE_DEVICE
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;   // FILE_ATTRIBUTE_REPARSE_POINT
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;
inline constexpr std::uint32_t kReparseTagSymlink = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK

// What the system says about one object. The tag counts only when kAttributeReparsePoint is set.
struct Win32Attributes {
  std::uint32_t attributes = 0;
  std::uint32_t reparse_tag = 0;
  bool operator==(const Win32Attributes&) const = default;
};

// A symbolic link or junction: a reparse point standing for another name.
bool is_name_surrogate(Win32Attributes a);
// A name surrogate is a link; otherwise the directory bit makes a folder, and kAttributeDevice
// (which Windows reserves for the system: it never shows on file-system entries) something
// other; the rest are regular files, other reparse points (cloud placeholders, deduplicated
// files) included.
FileType file_type_of(Win32Attributes a);

// The two readings:
// - open_handle(open_reparse_point): open the path (CreateFileW, no access rights, backup
//   semantics; links followed unless open_reparse_point) and read attributes and tag from it;
// - read_entry(): the path's own entry in its folder (FindFirstFileExW).
// Refused with access denied (5) or a sharing violation (32): the entry is used instead, unless it
// cannot be read or is a link. Refused with 1920 (the link cannot be followed): the object itself,
// if it is not a link. Otherwise, and whenever a fall-back fails, the first refusal stands.
struct AttributeSources {
  std::function<SysResult<Win32Attributes>(bool open_reparse_point)> open_handle;
  std::function<SysResult<Win32Attributes>()> read_entry;
};
SysResult<Win32Attributes> attributes_by_steps(const AttributeSources& sources);

}  // namespace sarvex::platform
