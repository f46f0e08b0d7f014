// The lower-case form, on cases whose answer the Unicode standard itself gives (both lanes; the
// whole range is checked against ICU in text/lowercase_icu_test.cpp).
#include <gtest/gtest.h>

#include "text/lowercase.h"

namespace sarvex {
namespace {

TEST(ToLower, FollowsTheDefaultCaseConversion) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"ABC.MD xyz-09", "abc.md xyz-09"},
      {"ÀÉÎÕÜ Ÿ", "àéîõü ÿ"},                   // Latin-1, and Ÿ outside it (U+0178 to U+00FF)
      {"ĀĂĄĆ", "āăąć"},                         // every other code point
      {"\u01C4\u01C5\u01C6", "\u01C6\u01C6\u01C6"},  // DŽ, Dž, dž
      {"\u1E9E", "\u00DF"},                     // capital sharp s
      {"\u0130", "i\u0307"},                    // İ: a full mapping of two code points
      {"\u0130STANBUL", "i\u0307stanbul"},
      {"\u2126\u212A\u212B", "\u03C9k\u00E5"},  // Ohm, Kelvin, Ångström signs
      {"\U00010400\U0001E900", "\U00010428\U0001E922"},  // Deseret, Adlam
      {"ǅ", "ǆ"},
      {"日本語", "日本語"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::to_lower(in), out) << in;
}

TEST(ToLower, GivesAFinalSigmaAtTheEndOfAWordOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"Σ", "σ"},                  // no cased letter before
      {"ΟΔΟΣ", "οδος"},            // end of the text
      {"ΟΔΟΣ ΚΑΙ", "οδος και"},    // before a space
      {"ΟΔΟΣ.MD", "οδοσ.md"},      // '.' is case-ignorable: a cased letter follows
      {"ΟΔΟΣ.", "οδος."},
      {"ΟΔΟΣ'", "οδος'"},
      {"Ο'Σ", "ο'ς"},              // ignorable between the cased letter and the sigma
      {"ΣΑ", "σα"},
      {"1Σ", "1σ"},                // a digit is not cased
      {"ΑΣΣ", "ασς"},
      {"Α\u0301Σ", "α\u0301ς"},    // a combining mark is skipped
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::to_lower(in), out) << in;
}

TEST(ToLower, CopiesIllFormedBytesUnchanged) {
  EXPECT_EQ(text::to_lower("A\xFF" "B\xC3"), "a\xFF" "b\xC3");
  EXPECT_EQ(text::to_lower("\xED\xA0\x80Σ"), "\xED\xA0\x80σ");  // an encoded surrogate is not a letter
  EXPECT_EQ(text::to_lower("É\x80"), "é\x80");
}

}  // namespace
}  // namespace sarvex
