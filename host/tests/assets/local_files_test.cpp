// The local origin's answers, as every webview host gives them: only the embedded files, under
// their exact paths, with their types; everything else is missing.
#include "assets/local_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sarvex::assets::answer_local_request;
using sarvex::assets::EmbeddedFile;
using sarvex::assets::Packing;
using sarvex::assets::stored_bytes;

// A character array rather than a string literal, so sizeof is 3 and no closing NUL is served.
constexpr unsigned char kPage[] = {'<', 'p', '>'};
constexpr unsigned char kScript[] = {'x', '=', '1', 0, 0xff};  // any bytes, a NUL and a non-UTF-8 byte among them
constexpr unsigned char kIcon[] = {0x89, 'P', 'N', 'G'};

// The number after the bytes is the size the file must have once unpacked. /damaged.css claims 4
// for its 3 bytes, and that mismatch alone turns it into a 404.
constexpr EmbeddedFile kFiles[] = {
    {"/index.html", "text/html", {kPage, sizeof kPage}, sizeof kPage, Packing::stored},
    {"/main.js", "text/javascript", {kScript, sizeof kScript}, sizeof kScript, Packing::stored},
    {"/img/icon.png", "image/png", {kIcon, sizeof kIcon}, sizeof kIcon, Packing::stored},
    {"/damaged.css", "text/css", {kPage, sizeof kPage}, sizeof kPage + 1, Packing::stored},  // cut short
    {"/packed.css", "text/css", {kPage, sizeof kPage}, 40, Packing::brotli},  // not stored: cannot be unpacked here
};

TEST(LocalFiles, EachFileIsServedWithItsTypeAndExactBytes) {
  struct Case {
    const char* path;
    const char* type;
    // A std::string with its length, since the script holds a NUL: the 5 in the case below keeps
    // x, =, 1, NUL and 0xFF, where a C string would stop after 3.
    std::string body;
  };
  const Case cases[] = {
      {"/", "text/html; charset=utf-8", "<p>"},
      {"", "text/html; charset=utf-8", "<p>"},
      {"/index.html", "text/html; charset=utf-8", "<p>"},
      {"/main.js", "text/javascript; charset=utf-8", std::string("x=1\0\xff", 5)},
      {"/img/icon.png", "image/png", "\x89PNG"},
  };
  for (const Case& c : cases) {
    const auto answer = answer_local_request(kFiles, std::nullopt, c.path, stored_bytes);
    EXPECT_EQ(answer.status, 200) << c.path;
    EXPECT_EQ(answer.content_type, c.type) << c.path;
    EXPECT_EQ(answer.body, c.body) << c.path;
    EXPECT_FALSE(answer.csp) << c.path;  // no policy, no header
  }
}

TEST(LocalFiles, NothingOutsideTheEmbeddedFilesIsServed) {
  // Paths are compared as they stand: no case folding, no resolving of dots or double slashes, no
  // percent decoding (%69 is i). A bare "index.html" is missing too, although "" is served as the
  // page. The last two paths are in the table but their bytes cannot be served.
  const char* missing[] = {"/nope.html",   "index.html",     "/INDEX.HTML",        "/index.html/",
                           "//index.html", "/../index.html", "/img/../index.html", "/%69ndex.html",
                           "/img",         "/img/",          "/damaged.css",       "/packed.css"};
  for (const char* path : missing) {
    const auto answer = answer_local_request(kFiles, std::nullopt, path, stored_bytes);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8") << path;
    EXPECT_EQ(answer.body, "404 Not Found: " + std::string(path) + "\n") << path;
  }
}

TEST(LocalFiles, APolicyGoesWithEveryFileServed) {
  const auto answer = answer_local_request(kFiles, "default-src 'self'", "/main.js", stored_bytes);
  EXPECT_EQ(answer.csp, "default-src 'self'");
  // A 404 carries no policy even when one is given.
  EXPECT_FALSE(answer_local_request(kFiles, "default-src 'self'", "/nope", stored_bytes).csp);
}

}  // namespace
