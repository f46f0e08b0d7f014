// Build-time tool: writes a C++ source holding every file of the local page folder
// Brotli-compressed (or as it is, with --stored, for a program without a Brotli decoder), the
// SHA-256 digests of its scripts, and the RGBA pixels of the window icon.
//
//   embed_assets [--stored] OUTPUT.cpp PAGE_FOLDER ICON_32x32.png
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

namespace fs = std::filesystem;

namespace {

struct Source {
  std::string path;  // "/main.js"
  std::string bytes;
};

bool read_whole(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return in.good() || in.eof();
}

std::string mime_type(const std::string& path) {
  const std::string ext = fs::path(path).extension().string();
  if (ext == ".html" || ext == ".htm") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".txt" || ext == ".md") return "text/plain";
  return "application/octet-stream";
}

bool is_script(const std::string& path) {
  const std::string ext = fs::path(path).extension().string();
  return ext == ".js" || ext == ".mjs";
}

std::string brotli(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

std::string script_digest(const std::string& bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string text = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return text;
}

// 32x32 RGBA, rows top down, no padding.
bool icon_pixels(const char* png, std::string& out) {
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(png, &error);
  if (!loaded) {
    std::fprintf(stderr, "embed_assets: %s: %s\n", png, error->message);
    g_error_free(error);
    return false;
  }
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  const bool right_size = gdk_pixbuf_get_width(rgba) == 32 && gdk_pixbuf_get_height(rgba) == 32 &&
                          gdk_pixbuf_get_bits_per_sample(rgba) == 8;
  if (right_size) {
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    for (int y = 0; y < 32; ++y) out.append(reinterpret_cast<const char*>(pixels + y * stride), 32 * 4);
  } else {
    std::fprintf(stderr, "embed_assets: %s is not a 32x32 image with 8-bit samples\n", png);
  }
  g_object_unref(rgba);
  return right_size;
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    if (i % 24 == 23) out << '\n';
  }
}

// Paths and types are plain ASCII from our own tree; escape anyway so any name stays a valid literal.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  const bool stored = argc > 1 && std::string(argv[1]) == "--stored";
  if (stored) {
    --argc;
    ++argv;
  }
  if (argc != 4) {
    std::fputs("usage: embed_assets [--stored] OUTPUT.cpp PAGE_FOLDER ICON_32x32.png\n", stderr);
    return 2;
  }
  const fs::path root = argv[2];
  std::vector<Source> sources;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    Source source;
    source.path = "/" + fs::relative(it->path(), root).generic_string();
    if (!read_whole(it->path(), source.bytes)) {
      std::fprintf(stderr, "embed_assets: cannot read %s\n", it->path().c_str());
      return 1;
    }
    sources.push_back(std::move(source));
  }
  if (error) {
    std::fprintf(stderr, "embed_assets: %s: %s\n", root.c_str(), error.message().c_str());
    return 1;
  }
  std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.path < b.path; });

  std::string icon;
  if (!icon_pixels(argv[3], icon)) return 1;

  std::ostringstream out;
  out << "// Generated by embed_assets from the local page folder and the icon set. Do not edit.\n"
         "#include \"assets/embedded.h\"\n\nnamespace sarvex::assets {\nnamespace {\n\n";
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string packed = stored ? sources[i].bytes : brotli(sources[i].bytes);
    if (packed.empty() && !sources[i].bytes.empty()) {
      std::fprintf(stderr, "embed_assets: cannot compress %s\n", sources[i].path.c_str());
      return 1;
    }
    out << "// " << sources[i].path << "\nconstexpr unsigned char kFile" << i << "[] = {\n";
    write_bytes(out, packed.empty() ? std::string(1, '\0') : packed);
    out << "};\nconstexpr std::size_t kFile" << i << "Size = " << packed.size() << ";\n\n";
  }
  const char* packing = stored ? "Packing::stored" : "Packing::brotli";
  out << "constexpr EmbeddedFile kFiles[] = {\n";
  for (std::size_t i = 0; i < sources.size(); ++i) {
    out << "  {" << literal(sources[i].path) << ", " << literal(mime_type(sources[i].path)) << ", {kFile" << i
        << ", kFile" << i << "Size}, " << sources[i].bytes.size() << ", " << packing << "},\n";
  }
  if (sources.empty()) out << "  {\"\", \"\", {}, 0, " << packing << "},\n";  // an array cannot be empty
  out << "};\n\nconstexpr ScriptDigest kDigests[] = {\n";
  std::size_t scripts = 0;
  for (const Source& source : sources) {
    if (!is_script(source.path)) continue;
    out << "  {" << literal(source.path) << ", " << literal(script_digest(source.bytes)) << "},\n";
    ++scripts;
  }
  if (scripts == 0) out << "  {\"\", \"\"},\n";
  out << "};\n\nconstexpr IconPixels kIcon = {\n";
  write_bytes(out, icon);
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const EmbeddedFile> embedded_files() { return {kFiles, " << sources.size() << "}; }\n"
      << "std::span<const ScriptDigest> script_digests() { return {kDigests, " << scripts << "}; }\n"
      << "const IconPixels& window_icon_rgba() { return kIcon; }\n\n}  // namespace sarvex::assets\n";

  const std::string text = out.str();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.good()) {
    std::fprintf(stderr, "embed_assets: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
