#include "text/lowercase.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "text/utf.h"

namespace sarvex::text {
namespace {

// Code points first, first+stride, ..., last map to cp + delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};
// A lower-case form of more than one code point.
struct FullLower {
  char32_t cp;
  const char* utf8;
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "lowercase_table.inc"

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;
// Ill-formed bytes are carried as kRawByte + byte: outside Unicode, neither cased nor ignorable.
constexpr char32_t kRawByte = 0x110000;

template <class Range, std::size_t N>
const Range* find_range(const Range (&table)[N], char32_t cp) {
  const Range* it = std::upper_bound(table, table + N, cp,
                                     [](char32_t c, const Range& r) { return c < r.first; });
  if (it == table) return nullptr;
  --it;
  return cp <= it->last ? it : nullptr;
}

bool is_cased(char32_t cp) { return find_range(kCased, cp) != nullptr; }
bool is_case_ignorable(char32_t cp) { return find_range(kCaseIgnorable, cp) != nullptr; }

char32_t simple_lower(char32_t cp) {
  const LowerRun* run = find_range(kLowerRuns, cp);
  if (run == nullptr || (cp - run->first) % run->stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->delta);
}

const char* full_lower(char32_t cp) {
  for (const FullLower& entry : kFullLower)
    if (entry.cp == cp) return entry.utf8;
  return nullptr;
}

// Decodes UTF-8 into code points; each byte of an ill-formed sequence becomes kRawByte + byte.
std::vector<char32_t> decode(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    if (length > 1 && i + length <= utf8.size() && is_valid_utf8(utf8.substr(i, length))) {
      char32_t cp = b0 & (0xFF >> (length + 1));
      for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      out.push_back(cp);
      i += length;
    } else {
      out.push_back(b0 < 0x80 ? char32_t{b0} : kRawByte + b0);
      ++i;
    }
  }
  return out;
}

// Final_Sigma: a cased letter comes before (case-ignorable characters between are skipped) and
// none comes after (likewise).
bool is_final_sigma(const std::vector<char32_t>& text, std::size_t at) {
  std::size_t i = at;
  bool cased_before = false;
  while (i > 0) {
    const char32_t cp = text[--i];
    if (is_case_ignorable(cp)) continue;
    cased_before = is_cased(cp);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t k = at + 1; k < text.size(); ++k) {
    if (is_case_ignorable(text[k])) continue;
    return !is_cased(text[k]);
  }
  return true;
}

void lower_non_ascii(std::string_view utf8, std::string& out) {
  const std::vector<char32_t> text = decode(utf8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = text[i];
    if (cp >= kRawByte) {
      out.push_back(static_cast<char>(cp - kRawByte));
    } else if (cp == kCapitalSigma && is_final_sigma(text, i)) {
      append_utf8(out, kFinalSigma);
    } else if (const char* full = full_lower(cp)) {
      out += full;
    } else {
      append_utf8(out, simple_lower(cp));
    }
  }
}

}  // namespace

void to_lower_into(std::string_view utf8, std::string& out) {
  out.clear();
  // Names are mostly ASCII: no decoding, no table.
  if (is_ascii(utf8)) {
    out.resize(utf8.size());
    std::transform(utf8.begin(), utf8.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return;
  }
  out.reserve(utf8.size() + 8);
  lower_non_ascii(utf8, out);
}

std::string to_lower(std::string_view utf8) {
  std::string out;
  to_lower_into(utf8, out);
  return out;
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// For ASCII text, whose lower-case form has the same length: does it end with `lower_ending`?
bool ascii_ends_with_lower(std::string_view text, std::string_view lower_ending) {
  if (text.size() < lower_ending.size()) return false;
  const std::string_view tail = text.substr(text.size() - lower_ending.size());
  return std::equal(tail.begin(), tail.end(), lower_ending.begin(),
                    [](char a, char b) { return ascii_lower(a) == b; });
}

}  // namespace

bool lower_form_ends_with(std::string_view utf8, std::string_view lower_ending, std::string& lower) {
  if (is_ascii(lower_ending) && is_ascii(utf8) && !ascii_ends_with_lower(utf8, lower_ending)) return false;
  to_lower_into(utf8, lower);
  return std::string_view(lower).ends_with(lower_ending);
}

}  // namespace sarvex::text
