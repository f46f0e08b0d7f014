// The local page's files, packed into the program at build time, their script digests, and the
// window icon's pixels. Defined by the generated embedded_assets.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace sarvex::assets {

// How a file's bytes are kept: Brotli-compressed where the program has a decoder (the Linux
// program), as they are where it has none (the Windows program, whose whole local page is a few
// tens of kilobytes).
enum class Packing { brotli, stored };

struct EmbeddedFile {
  std::string_view path;       // from the page folder's root, with a leading "/"
  std::string_view mime_type;
  std::span<const unsigned char> packed;
  std::size_t size;            // unpacked
  Packing packing;
};

// 'sha256-' + Base64(SHA-256 of the file) + "'" : the content-security-policy source form.
struct ScriptDigest {
  std::string_view path;
  std::string_view digest;
};

inline constexpr std::size_t kIconSide = 32;
using IconPixels = std::array<unsigned char, kIconSide * kIconSide * 4>;  // RGBA, rows top down

std::span<const EmbeddedFile> embedded_files();
std::span<const ScriptDigest> script_digests();
const IconPixels& window_icon_rgba();

}  // namespace sarvex::assets
