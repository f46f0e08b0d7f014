/*
 * Checks how a request path becomes a command key: a leading slash, then one percent-decoded
 * segment.
 */
#include "webhost/logic/ipc_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace sarvex::webhost {
namespace {

TEST(CommandKeyOf, DecodesOnePathSegment) {
  const struct {
    const char* path;
    std::optional<std::string_view> key;  // nothing: not a call
  } cases[] = {
      {"/read_text_file", "read_text_file"},
      {"/dialog%2Emessage", "dialog.message"},
      {"/%20read_text_file", " read_text_file"},
      {"/caf%C3%A9", "caf\xC3\xA9"},
      {"/", ""},
      {"/a%00b", std::string_view("a\0b", 3)},
      {"", std::nullopt},
      {"read_text_file", std::nullopt},
      {"/a/b", std::nullopt},
      {"/bad%zz", std::nullopt},
  };
  // An empty key is still a key: "/" must give "" while "" must give nothing, so presence is
  // compared before content.
  for (const auto& c : cases) {
    const auto key = command_key_of(c.path);
    if (c.key) {
      ASSERT_TRUE(key.has_value()) << c.path;
      EXPECT_EQ(*key, *c.key) << c.path;
    } else {
      EXPECT_FALSE(key.has_value()) << c.path << " gave " << key.value_or("");
    }
  }
}

}  // namespace
}  // namespace sarvex::webhost
