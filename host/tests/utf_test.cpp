/*
 * Checks UTF-8 validation on whole texts and conversion both ways between UTF-8 and UTF-16,
 * including what ill-formed input turns into.
 */
#include <gtest/gtest.h>

#include "text/utf.h"

namespace sarvex::text {
namespace {

TEST(Utf, ValidatesUtf8AsAWhole) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii, long enough to take the fast path of thirty-two bytes", true},
      {"\xEF\xBB\xBFwith BOM", true},
      {"é€😀", true},
      {"\xFF\xFE" "a\0b\0", false},           // UTF-16 with its byte-order mark
      {"caf\xE9", false},                      // a one-byte code page
      {"\xC0\xAF", false},                     // overlong
      {"\xED\xA0\x80", false},                 // encoded surrogate
      {"\xF4\x90\x80\x80", false},             // beyond U+10FFFF
      {std::string(40, 'a') + "\xE2\x82", false},  // truncated at the end
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
}

TEST(Utf, ConvertsBetweenUtf8AndUtf16) {
  EXPECT_EQ(utf8_to_utf16("aé😀"), u"aé😀");
  EXPECT_EQ(utf16_to_utf8(u"aé😀"), "aé😀");
  // The closing 0 is needed because the array is passed as a zero-terminated string.
  const char16_t lone_high[] = {u'a', 0xD800, u'b', 0};
  const char16_t lone_low_at_end[] = {u'a', 0xDC00, 0};
  EXPECT_EQ(utf16_to_utf8(lone_high), "a\uFFFDb");
  EXPECT_EQ(utf16_to_utf8(lone_low_at_end), "a\uFFFD");
  // The cut-off pair E2 82 gives one U+FFFD, not two. The literal is split because \xFF would
  // otherwise take the b as a hex digit.
  EXPECT_EQ(utf8_lossy("a\xFF" "b\xE2\x82"), "a\uFFFDb\uFFFD");
}

}  // namespace
}  // namespace sarvex::text
