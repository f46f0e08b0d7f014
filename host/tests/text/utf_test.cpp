#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

// One byte at or above 0x80 anywhere, inside a 64-byte step or in the tail after the last one,
// makes a text not ASCII; NUL and DEL are ASCII.
TEST(Utf, FindsTheOneByteThatIsNotAscii) {
  EXPECT_TRUE(is_ascii(""));
  for (std::size_t size : {1u, 63u, 64u, 65u, 130u}) {
    std::string text(size, '\x7F');
    text[0] = '\0';
    EXPECT_TRUE(is_ascii(text)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (char high : {'\x80', '\xFF'}) {
        std::string marked = text;
        marked[at] = high;
        ASSERT_FALSE(is_ascii(marked)) << "size " << size << ", byte " << at;
      }
    }
  }
}

// The vector checks against the sequence-by-sequence one, with every short sequence of telling
// bytes placed across the 16- and 32-byte block boundaries, and random mutations of real text.
void expect_agreement_with_scalar(Utf8Check method) {
  const unsigned char telling[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                   0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
                                   0xF4, 0xF5, 0xFF};
  int checked = 0;
  for (size_t offset : {0u, 13u, 15u, 29u, 30u, 31u}) {
    for (unsigned char a : telling)
      for (unsigned char b : telling)
        for (unsigned char c : telling)
          for (int d : {0x41, 0x80, 0xBF}) {
            std::string bytes(offset, 'x');
            bytes += {char(a), char(b), char(c), char(d)};
            for (size_t cut : {bytes.size(), bytes.size() - 1, bytes.size() + 5}) {
              std::string sample = bytes.substr(0, cut) + std::string(cut > bytes.size() ? 5 : 0, 'y');
              ASSERT_EQ(is_valid_utf8(sample, method), is_valid_utf8(sample, Utf8Check::scalar)) << ::testing::PrintToString(sample);
              ++checked;
            }
          }
  }
  const std::string text = "Zoë;Ångström\t東京 😀 \"naïve\" ÉTÉ,42\r\n";
  uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string sample = text + text;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245 + 12345;
      sample[(seed >> 8) % sample.size()] = static_cast<char>(seed >> 20);
    }
    ASSERT_EQ(is_valid_utf8(sample, method), is_valid_utf8(sample, Utf8Check::scalar)) << ::testing::PrintToString(sample);
  }
  EXPECT_GT(checked, 100000);
}

TEST(Utf, VectorValidationAgreesWithTheScalarReference) {
  for (const Utf8Check method : {Utf8Check::ssse3, Utf8Check::avx2}) {
    if (!utf8_check_available(method)) continue;
    SCOPED_TRACE(method == Utf8Check::avx2 ? "avx2" : "ssse3");
    expect_agreement_with_scalar(method);
  }
}

// A text of tens of megabytes is checked in parts at once. Around each quarter of it, at every
// alignment: a character cut by the quarter is still well-formed; a stray continuation byte, a
// sequence cut short, a run of continuation bytes too long for any character, or an ill-formed
// end are found wherever they stand; the verdict is the scalar reference's on the whole.
TEST(Utf, ALargeTextIsJudgedAsAWholeAroundEachQuarter) {
  constexpr std::size_t kSize = (std::size_t{32} << 20) + 40;
  const std::string four = "\xF0\x9D\x84\x9E", three = "\xE2\x82\xAC", two = "\xC3\xA9";
  std::string base;
  base.reserve(kSize);
  while (base.size() + 9 <= kSize) base += four + three + two;
  base.append(kSize - base.size(), 'a');
  struct Case {
    const char* name;
    std::string at_quarter;  // written over the text `shift` bytes before each quarter
    bool valid;
  };
  const Case cases[] = {
      {"characters across the quarters", "", true},
      {"a four-byte character across a quarter", "a" + four + "a", true},
      {"a stray continuation byte", "aa\x80" "aa", false},
      {"a sequence cut short", "a\xF0\x9D\x84" "a", false},
      {"four continuation bytes in a row", "a\x80\x80\x80\x80" "a", false},
      {"five continuation bytes in a row", "a\x80\x80\x80\x80\x80" "a", false},
  };
  for (const Case& c : cases) {
    for (std::size_t shift = 0; shift < 6; ++shift) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << shift << " bytes before each quarter");
      std::string text = base;
      for (std::size_t quarter = 1; quarter < 4 && !c.at_quarter.empty(); ++quarter) {
        // Whole characters around the quarter first (the pattern is 9 bytes long), then the case.
        const std::size_t window = kSize / 4 * quarter / 9 * 9 - 18;
        text.replace(window, 45, 45, 'a');
        text.replace(kSize / 4 * quarter - shift, c.at_quarter.size(), c.at_quarter);
      }
      ASSERT_EQ(is_valid_utf8(text, Utf8Check::scalar), c.valid) << "the case is not what it says";
      EXPECT_EQ(is_valid_utf8(text), c.valid);
    }
  }
  std::string cut_at_the_end = base;
  cut_at_the_end.replace(kSize - 3, 3, four.substr(0, 3));
  EXPECT_FALSE(is_valid_utf8(cut_at_the_end));
}

TEST(Utf, ConvertsBetweenUtf8AndUtf16) {
  EXPECT_EQ(utf8_to_utf16("aé😀"), u"aé😀");
  EXPECT_EQ(utf16_to_utf8(u"aé😀"), "aé😀");
  const char16_t lone_high[] = {u'a', 0xD800, u'b', 0};
  const char16_t lone_low_at_end[] = {u'a', 0xDC00, 0};
  EXPECT_EQ(utf16_to_utf8(lone_high), "a\uFFFDb");
  EXPECT_EQ(utf16_to_utf8(lone_low_at_end), "a\uFFFD");
  EXPECT_EQ(utf8_lossy("a\xFF" "b\xE2\x82"), "a\uFFFDb\uFFFD");
}

}  // namespace
}  // namespace sarvex::text
