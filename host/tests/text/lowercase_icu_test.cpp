// The generated lower-case table against ICU's root-locale lower-casing, over every code point
// and over the contexts that decide the final sigma (Linux only: ICU is not in the Win32 lane).
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>

#include "text/lowercase.h"
#include "text/utf.h"

namespace sarvex {
namespace {

std::string icu_lower(const std::string& utf8) {
  const std::u16string in = text::utf8_to_utf16(utf8);
  std::u16string out(in.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(),
                                      static_cast<int32_t>(in.size()), "", &status);
  if (U_FAILURE(status)) return "<ICU failed>";
  out.resize(static_cast<std::size_t>(length));
  return text::utf16_to_utf8(out);
}

std::string utf8_of(char32_t cp) {
  std::string s;
  text::append_utf8(s, cp);
  return s;
}

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

TEST(ToLowerAgainstIcu, EveryCodePoint) {
  int mismatches = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (is_surrogate(cp)) continue;
    const std::string s = utf8_of(cp);
    const std::string ours = text::to_lower(s);
    const std::string icu = icu_lower(s);
    if (ours != icu && ++mismatches <= 20) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_EQ(mismatches, 0);
}

// Every code point of the planes that hold characters (0 to 3 and 14; the others are unassigned
// or private use) as the neighbour of a capital sigma: before it (is it cased?), between it and a
// cased letter (is it case-ignorable?), and likewise after it.
TEST(ToLowerAgainstIcu, FinalSigmaContexts) {
  const std::string sigma = "Σ";
  int mismatches = 0;
  for (char32_t cp = 0; cp <= 0xEFFFF; ++cp) {
    if (cp == 0x40000) cp = 0xE0000;
    if (is_surrogate(cp)) continue;
    const std::string c = utf8_of(cp);
    for (const std::string& s : {c + sigma, "A" + c + sigma, "A" + sigma + c, "A" + sigma + c + "b"}) {
      if (text::to_lower(s) != icu_lower(s) && ++mismatches <= 20)
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << " in " << s;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace sarvex
