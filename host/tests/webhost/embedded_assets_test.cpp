// The embedded copy of the local page must be the page folder itself, byte for byte, and the
// script digests must be those of the files.
#include <brotli/decode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "assets/embedded.h"
#include "config.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings as they are, which a byte for byte comparison needs. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The recorded size sets the room for the output. The decoder replaces `size` with the count it
// really wrote, so the final resize makes a too large recorded size show up as a difference in
// content. Empty files return early and their packed bytes are not decoded.
std::string decompress(const sarvex::assets::EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t size = out.size();
  if (file.size == 0) return out;
  const auto result = BrotliDecoderDecompress(file.packed.size(), file.packed.data(), &size,
                                              reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS) << file.path;
  out.resize(size);
  return out;
}

TEST(EmbeddedAssets, HoldEveryFileOfThePageFolderUnchanged) {
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(SARVEX_PAGE_FOLDER)) {
    // Paths are written as the embedded table has them, with a leading slash and forward slashes,
    // so the two sets compare directly.
    if (entry.is_regular_file()) on_disk.insert("/" + fs::relative(entry.path(), SARVEX_PAGE_FOLDER).generic_string());
  }
  // Stops at once if the folder is the wrong one or empty, where later differences would only
  // confuse.
  ASSERT_TRUE(on_disk.contains("/index.html"));
  std::set<std::string> embedded;
  for (const auto& file : sarvex::assets::embedded_files()) {
    embedded.insert(std::string(file.path));
    EXPECT_EQ(file.packing, sarvex::assets::Packing::brotli) << file.path;
    // Packing may add a few bytes to a tiny or empty file, hence the allowance of 16.
    EXPECT_LT(file.packed.size(), file.size + 16) << file.path;
    EXPECT_EQ(decompress(file), read_file(std::string(SARVEX_PAGE_FOLDER) + std::string(file.path))) << file.path;
  }
  EXPECT_EQ(embedded, on_disk);
}

TEST(EmbeddedAssets, ScriptDigestsAreCspSourcesOfTheScripts) {
  std::set<std::string> scripts;
  for (const auto& file : sarvex::assets::embedded_files()) {
    if (file.path.ends_with(".js") || file.path.ends_with(".mjs")) scripts.insert(std::string(file.path));
  }
  std::set<std::string> digested;
  for (const auto& digest : sarvex::assets::script_digests()) {
    digested.insert(std::string(digest.path));
    // The length is 8 for `'sha256-`, 44 for the Base64 of 32 bytes, and 1 for the closing quote:
    // 53. The `substr` below relies on it.
    ASSERT_EQ(digest.digest.size(), 53u) << digest.digest;
    EXPECT_TRUE(digest.digest.starts_with("'sha256-") && digest.digest.ends_with("'")) << digest.digest;
    // Decode the Base64 back and compare with the file's SHA-256.
    const std::string base64(digest.digest.substr(8, 44));
    gsize length = 0;
    guchar* raw = g_base64_decode(base64.c_str(), &length);
    const std::string content = read_file(std::string(SARVEX_PAGE_FOLDER) + std::string(digest.path));
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(content.data()),
                                             content.size());
    // GLib gives its checksum as lower-case hex, so the decoded bytes are spelled the same way,
    // two digits each.
    std::string raw_hex;
    for (gsize i = 0; i < length; ++i) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", raw[i]);
      raw_hex += pair;
    }
    EXPECT_EQ(raw_hex, hex) << digest.path;
    g_free(raw);
    g_free(hex);
  }
  // Checks both directions: no script lacks a digest, and no digest names anything else.
  EXPECT_EQ(digested, scripts);
}

// The identifier is the site's host name reversed, plus the program's name: `velkrand.example`
// becomes `example.velkrand.sarvex`.
TEST(HostConfig, IdentifierAndPageComeFromTheSite) {
  const sarvex::HostConfig config = sarvex::make_host_config();
  EXPECT_EQ(config.site, "https://velkrand.example");
  EXPECT_EQ(config.identifier, "example.velkrand.sarvex");
  EXPECT_EQ(config.window.url, "https://velkrand.example/sarvex.php");
}

TEST(EmbeddedAssets, WindowIconIsThe32PixelImageOfTheIconSet) {
  GdkPixbuf* png = gdk_pixbuf_new_from_file(SARVEX_ICON_32, nullptr);
  ASSERT_NE(png, nullptr);
  // Gives four channels per pixel even if the PNG has no alpha, so that its rows line up with the
  // embedded ones.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(png, FALSE, 0, 0, 0);
  const auto& icon = sarvex::assets::window_icon_rgba();
  // 32 rows of 32 pixels at 4 bytes make 4096; one row is 128 bytes.
  ASSERT_EQ(icon.size(), 4096u);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  // A pixbuf row may be padded beyond its 128 bytes of pixels, so rows are compared one by one and
  // not as a single block.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  for (int y = 0; y < 32; ++y) {
    ASSERT_EQ(0, std::memcmp(icon.data() + y * 128, pixels + y * stride, 128)) << "row " << y;
  }
  g_object_unref(rgba);
  g_object_unref(png);
}

}  // namespace
