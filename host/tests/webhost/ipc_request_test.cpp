#include "webhost/ipc_request.h"

#include <gtest/gtest.h>

namespace sarvex::webhost {
namespace {

TEST(OriginOf, SerialisesSchemeHostAndNonDefaultPort) {
  const struct {
    const char* url;
    const char* origin;  // nullptr: no origin
  } cases[] = {
      {"https://velkrand.example/sarvex.php", "https://velkrand.example"},
      {"https://velkrand.example:443/x?y#z", "https://velkrand.example"},
      {"https://127.0.0.1:47613/sarvex.php", "https://127.0.0.1:47613"},
      {"HTTPS://Velkrand.Example/", "https://velkrand.example"},
      {"http://velkrand.example:80/", "http://velkrand.example"},
      {"http://velkrand.example:443/", "http://velkrand.example:443"},
      {"app://localhost/index.html", "app://localhost"},
      {"about:blank", nullptr},
      {"not a url", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto origin = origin_of(c.url);
    if (c.origin) {
      ASSERT_TRUE(origin.has_value()) << c.url;
      EXPECT_EQ(*origin, c.origin) << c.url;
    } else {
      EXPECT_FALSE(origin.has_value()) << c.url << " gave " << origin.value_or("");
    }
  }
}

TEST(CommandKeyOf, DecodesOnePathSegment) {
  const struct {
    const char* path;
    const char* key;  // nullptr: refused
  } cases[] = {
      {"/read_text_file", "read_text_file"},
      {"/dialog%2Emessage", "dialog.message"},
      {"/%20read_text_file", " read_text_file"},
      {"/caf%C3%A9", "caf\xC3\xA9"},
      {"/", nullptr},
      {"", nullptr},
      {"read_text_file", nullptr},
      {"/a/b", nullptr},
      {"/a%00b", nullptr},
      {"/bad%zz", nullptr},
  };
  for (const auto& c : cases) {
    const auto key = command_key_of(c.path);
    if (c.key) {
      ASSERT_TRUE(key.has_value()) << c.path;
      EXPECT_EQ(*key, c.key) << c.path;
    } else {
      EXPECT_FALSE(key.has_value()) << c.path << " gave " << key.value_or("");
    }
  }
}

TEST(SameSecret, ComparesWholeTexts) {
  EXPECT_TRUE(same_secret("abc123", "abc123"));
  EXPECT_FALSE(same_secret("abc123", "abc124"));
  EXPECT_FALSE(same_secret("abc123", "abc12"));
  EXPECT_FALSE(same_secret("", "a"));
}

}  // namespace
}  // namespace sarvex::webhost
