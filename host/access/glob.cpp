/*
 * Matches a whole text against a glob pattern by walking both from left to right, with
 * backtracking instead of recursion. glob_matches hands each "[" it reaches to match_bracket,
 * which tests one character and tells where the set ends. On a mismatch the walk goes back to the
 * latest "*" and lets it take one more character.
 */
#include "access/glob.h"

namespace sarvex::access {
namespace {

// Matches one bracket expression at pattern[p] ('[') against c; gives the position after it, or
// npos when the bracket is not closed (it is then a literal '[').
std::size_t match_bracket(std::string_view pattern, std::size_t p, char c, bool& matched) {
  std::size_t i = p + 1;
  const bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negate) ++i;
  bool found = false;
  bool first = true;
  // A "]" directly after "[" or the negation sign is a member, not the end: "[]a]" matches "]" or
  // "a".
  while (i < pattern.size() && (pattern[i] != ']' || first)) {
    first = false;
    char low = pattern[i];
    if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      if (high == '\\' && i + 3 < pattern.size()) high = pattern[++i + 2];
      i += 2;
    }
    const auto u = static_cast<unsigned char>(c);
    if (static_cast<unsigned char>(low) <= u && u <= static_cast<unsigned char>(high)) found = true;
    ++i;
  }
  if (i >= pattern.size()) return std::string_view::npos;
  matched = found != negate;
  return i + 1;
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    bool step = false;
    std::size_t next = p + 1;
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        // Remembering the latest star is enough, since it can absorb whatever an earlier one could
        // have taken.
        star_p = p++;
        star_t = t;
        continue;
      }
      if (c == '?') {
        step = true;
      } else if (c == '[') {
        bool matched = false;
        const std::size_t after = match_bracket(pattern, p, text[t], matched);
        if (after == std::string_view::npos) step = text[t] == '[';
        else {
          step = matched;
          next = after;
        }
      } else if (c == '\\' && p + 1 < pattern.size()) {
        step = pattern[p + 1] == text[t];
        next = p + 2;
      } else {
        step = c == text[t];
      }
    }
    if (step) {
      p = next;
      ++t;
    } else if (star_p != std::string_view::npos) {
      // "*b" on "ab": "b" fails on "a", so the star takes "a" and the retry matches at t = 1.
      p = star_p + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace sarvex::access
