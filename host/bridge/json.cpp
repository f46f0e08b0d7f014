#include "bridge/json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include <emmintrin.h>  // SSE2, part of every x86-64 target

#include "text/large_buffer.h"
#include "text/utf.h"

namespace sarvex {
namespace {

constexpr int kMaxDepth = 512;  // deeper input is refused rather than risking the stack

// Bit i set when byte i of the 16 at `p` is a quote, a backslash or a control (< 0x20).
inline unsigned special16(const char* p) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i slash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, slash), control)));
}

inline bool is_special(unsigned char c) noexcept { return c == '"' || c == '\\' || c < 0x20; }

// For a valid JSON number out of a double's range: true when it is too large rather than too
// small, from the power of ten of its first significant digit.
bool overflows(std::string_view number) noexcept {
  size_t i = number.starts_with('-') ? 1 : 0;
  long long exponent = 0;
  bool significant = false;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    significant = significant || number[i] != '0';
    if (significant) ++exponent;
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (significant) continue;
      if (number[i] == '0') --exponent;
      else significant = true;
    }
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
    long long written = 0;
    for (; i < number.size(); ++i) written = std::min<long long>(written * 10 + (number[i] - '0'), 1'000'000'000);
    exponent += negative ? -written : written;
  }
  return exponent > 0;
}

constexpr char kInvalidUtf8[] = "invalid UTF-8 in JSON text";

struct Parser {
  std::string_view text;
  size_t pos = 0;
  std::string error;
  // With a call's texts: string values that start with a NUL are references into them (see
  // parse_json_with_texts), read in order.
  bool has_texts = false;
  std::string_view texts;
  size_t texts_used = 0;
  TextViews* top_level = nullptr;

  bool fail(std::string_view what) {
    if (error.empty()) error = std::string(what) + " at byte " + std::to_string(pos);
    return false;
  }

  void skip_ws() {
    while (pos < text.size() &&
           (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
      ++pos;
  }

  bool literal(std::string_view word) {
    if (text.substr(pos, word.size()) != word) return fail("invalid literal");
    pos += word.size();
    return true;
  }

  bool hex4(uint32_t& out) {
    if (pos + 4 > text.size()) return fail("truncated \\u escape");
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[pos++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f') out |= uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= uint32_t(c - 'A' + 10);
      else return fail("invalid \\u escape");
    }
    return true;
  }

  bool escape(char*& out) {
    if (pos >= text.size()) return fail("truncated escape");
    const char c = text[pos++];
    switch (c) {
      case '"': *out++ = '"'; return true;
      case '\\': *out++ = '\\'; return true;
      case '/': *out++ = '/'; return true;
      case 'b': *out++ = '\b'; return true;
      case 'f': *out++ = '\f'; return true;
      case 'n': *out++ = '\n'; return true;
      case 'r': *out++ = '\r'; return true;
      case 't': *out++ = '\t'; return true;
      case 'u': break;
      default: return fail("invalid escape");
    }
    uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("unpaired surrogate escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      uint32_t low = 0;
      if (text.substr(pos, 2) != "\\u" || (pos += 2, !hex4(low)) || low < 0xDC00 || low > 0xDFFF)
        return fail("unpaired surrogate escape");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    std::string bytes;
    text::append_utf8(bytes, unit);
    std::memcpy(out, bytes.data(), bytes.size());  // at most 4 bytes for 6 or 12 of input
    out += bytes.size();
    return true;
  }

  // Where the string that starts at `from` (after its opening quote) ends: the next quote that no
  // backslash escapes. npos when it does not end.
  size_t closing_quote(size_t from) const {
    while (from < text.size()) {
      const void* hit = std::memchr(text.data() + from, '"', text.size() - from);
      if (!hit) return std::string_view::npos;
      const size_t quote = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
      size_t backslashes = 0;
      while (quote - backslashes > from && text[quote - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return quote;
      from = quote + 1;
    }
    return std::string_view::npos;
  }

  // Decodes in one pass, 16 plain bytes per step, into a buffer sized once from where the string
  // ends (decoding only shrinks text), so that a large string is neither copied as it grows nor
  // spread over pages touched one by one.
  bool string(std::string& out) {
    ++pos;  // opening quote
    const char* s = text.data();
    const size_t n = text.size();
    const size_t end = closing_quote(pos);
    if (end == std::string_view::npos) return fail("unterminated string");
    constexpr size_t kRoom = 16;  // the last 16-byte store may pass the string's end
    text::resize_fresh(out, end - pos + kRoom);
    size_t used = 0;
    for (;;) {
      char* o = out.data() + used;
      size_t plain = 0;
      if (pos + 16 <= n) {
        const unsigned hit = special16(s + pos);
        std::memcpy(o, s + pos, 16);  // the bytes past the first special one are overwritten later
        plain = hit ? static_cast<size_t>(__builtin_ctz(hit)) : 16;
      } else {
        while (pos + plain < n && plain < 16 && !is_special(static_cast<unsigned char>(s[pos + plain]))) {
          o[plain] = s[pos + plain];
          ++plain;
        }
      }
      used += plain;
      pos += plain;
      if (plain == 16 || (pos < n && !is_special(static_cast<unsigned char>(s[pos])))) continue;
      if (pos >= n) return fail("unterminated string");
      if (s[pos] == '"') {
        ++pos;
        out.resize(used);
        return true;
      }
      if (s[pos] != '\\') return fail("control character in string");
      ++pos;
      char* last = out.data() + used;
      if (!escape(last)) return false;
      used = static_cast<size_t>(last - out.data());
    }
  }

  // `s` starts with a NUL. A NUL then a NUL: the rest is the string, which `s` keeps. A NUL then a
  // length in bytes: the next that many bytes of the texts, which must end on a character's
  // boundary and be valid UTF-8, given in `referred`.
  bool text_reference(std::string& s, std::optional<std::string_view>& referred) {
    if (s.size() > 1 && s[1] == '\0') {
      s.erase(0, 1);
      return true;
    }
    size_t length = 0;
    const char* last = s.data() + s.size();
    const auto read = std::from_chars(s.data() + 1, last, length);
    if (s.size() == 1 || read.ec != std::errc{} || read.ptr != last) return fail("invalid text reference");
    const std::string_view rest = texts.substr(texts_used);
    if (length > rest.size()) return fail("text reference past the end of the texts");
    if (length < rest.size() && (static_cast<unsigned char>(rest[length]) & 0xC0) == 0x80) {
      return fail("text reference inside a character");
    }
    if (!text::is_valid_utf8(rest.substr(0, length))) {
      if (error.empty()) error = kInvalidUtf8;
      return false;
    }
    referred = rest.substr(0, length);
    texts_used += length;
    return true;
  }

  // A string value. With `shared`, a text it refers to is not copied: *shared is set to it, and
  // `out` is left as it was.
  bool string_value(Json& out, std::optional<std::string_view>* shared) {
    std::string s;
    if (!string(s)) return false;
    std::optional<std::string_view> referred;
    if (has_texts && !s.empty() && s[0] == '\0' && !text_reference(s, referred)) return false;
    if (referred && shared) {
      *shared = referred;
      return true;
    }
    if (referred) {
      text::resize_fresh(s, referred->size());
      if (!referred->empty()) std::memcpy(s.data(), referred->data(), referred->size());
    }
    out = std::move(s);
    return true;
  }

  bool number(Json& out) {
    const size_t start = pos;
    if (pos < text.size() && text[pos] == '-') ++pos;
    auto digits = [&] {
      const size_t from = pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      return pos - from;
    };
    const size_t int_start = pos;
    const size_t int_digits = digits();
    if (int_digits == 0) return fail("invalid number");
    if (int_digits > 1 && text[int_start] == '0') return fail("leading zero in number");
    bool integral = true;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      integral = false;
      if (digits() == 0) return fail("invalid number");
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
      ++pos;
      integral = false;
      if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
      if (digits() == 0) return fail("invalid number");
    }
    const char* first = text.data() + start;
    const char* last = text.data() + pos;
    if (integral) {
      if (text[start] == '-') {
        int64_t v;
        if (std::from_chars(first, last, v).ec == std::errc{}) return out = v, true;
      } else {
        uint64_t v;
        if (std::from_chars(first, last, v).ec == std::errc{}) return out = v, true;
      }
    }
    double d = 0;
    const auto res = std::from_chars(first, last, d);
    if (res.ec == std::errc::result_out_of_range) {
      // from_chars leaves `d` untouched: too large is refused, too small is a zero.
      if (overflows(std::string_view(first, last))) return fail("number out of range");
      d = *first == '-' ? -0.0 : 0.0;
    } else if (res.ec != std::errc{}) {
      return fail("invalid number");
    }
    out = d;
    return true;
  }

  // `shared`: see string_value.
  bool value(Json& out, int depth, std::optional<std::string_view>* shared = nullptr) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    skip_ws();
    if (pos >= text.size()) return fail("unexpected end of input");
    switch (text[pos]) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': return string_value(out, shared);
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default: return number(out);
    }
  }

  bool array(Json& out, int depth) {
    ++pos;
    out = Json::array();
    skip_ws();
    if (pos < text.size() && text[pos] == ']') return ++pos, true;
    for (;;) {
      Json item;
      if (!value(item, depth + 1)) return false;
      out.push_back(std::move(item));
      skip_ws();
      if (pos >= text.size()) return fail("unterminated array");
      if (text[pos] == ',') { ++pos; continue; }
      if (text[pos] == ']') return ++pos, true;
      return fail("expected ',' or ']'");
    }
  }

  bool object(Json& out, int depth) {
    ++pos;
    out = Json::object();
    skip_ws();
    if (pos < text.size() && text[pos] == '}') return ++pos, true;
    for (;;) {
      skip_ws();
      if (pos >= text.size() || text[pos] != '"') return fail("expected a key");
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (pos >= text.size() || text[pos] != ':') return fail("expected ':'");
      ++pos;
      Json item;
      // The arguments' own members may leave their texts where they lie.
      const bool top = depth == 0 && top_level;
      std::optional<std::string_view> shared;
      if (!value(item, depth + 1, top ? &shared : nullptr)) return false;
      // A repeated key keeps its last value.
      if (shared) {
        out.erase(key);
        (*top_level)[std::move(key)] = *shared;
      } else {
        if (top) top_level->erase(key);
        out[std::move(key)] = std::move(item);
      }
      skip_ws();
      if (pos >= text.size()) return fail("unterminated object");
      if (text[pos] == ',') { ++pos; continue; }
      if (text[pos] == '}') return ++pos, true;
      return fail("expected ',' or '}'");
    }
  }
};

constexpr char kHex[] = "0123456789abcdef";

// Extra bytes each byte needs once escaped: 1 for the two-character escapes, 5 for \u00XX.
inline size_t escape_extra(unsigned char c) noexcept {
  switch (c) {
    case '"': case '\\': case '\n': case '\r': case '\t': case '\b': case '\f': return 1;
    default: return c < 0x20 ? 5 : 0;
  }
}

inline char* write_escaped(char* out, unsigned char c) noexcept {
  *out++ = '\\';
  switch (c) {
    case '"': *out++ = '"'; return out;
    case '\\': *out++ = '\\'; return out;
    case '\n': *out++ = 'n'; return out;
    case '\r': *out++ = 'r'; return out;
    case '\t': *out++ = 't'; return out;
    case '\b': *out++ = 'b'; return out;
    case '\f': *out++ = 'f'; return out;
    default:
      std::memcpy(out, "u00", 3);
      out[3] = kHex[c >> 4];
      out[4] = kHex[c & 0xF];
      return out + 5;
  }
}


}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
  // Checked once as a whole, so the string scanner only has ASCII delimiters to look for.
  if (!text::is_valid_utf8(text)) return std::unexpected(std::string(kInvalidUtf8));
  Parser p{text};
  Json out;
  if (!p.value(out, 0)) return std::unexpected(p.error);
  p.skip_ws();
  if (p.pos != text.size()) {
    p.fail("trailing characters");
    return std::unexpected(p.error);
  }
  return out;
}

std::expected<Json, std::string> parse_json_with_texts(std::string_view json, std::string_view texts,
                                                       TextViews* top_level) {
  // The JSON text is checked here, each text as it is taken.
  if (top_level) top_level->clear();
  if (!text::is_valid_utf8(json)) return std::unexpected(std::string(kInvalidUtf8));
  Parser p{json};
  p.has_texts = true;
  p.texts = texts;
  p.top_level = top_level;
  Json out;
  if (!p.value(out, 0)) return std::unexpected(p.error);
  p.skip_ws();
  if (p.pos != json.size()) p.fail("trailing characters");
  else if (p.texts_used != texts.size()) p.fail("texts that no string refers to");
  if (!p.error.empty()) return std::unexpected(p.error);
  return out;
}

// Two passes over the text, 16 bytes at a time: the exact escaped length, then the bytes written
// into one allocation.
void append_json_string(std::string& out, std::string_view text) {
  const char* s = text.data();
  const size_t n = text.size();
  size_t extra = 0;
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    for (unsigned hit = special16(s + i); hit; hit &= hit - 1)
      extra += escape_extra(static_cast<unsigned char>(s[i + static_cast<size_t>(__builtin_ctz(hit))]));
  for (; i < n; ++i) extra += escape_extra(static_cast<unsigned char>(s[i]));

  const size_t start = out.size();
  const size_t total = start + n + extra + 2;
  out.resize_and_overwrite(total, [&](char* buf, size_t) {
    char* o = buf + start;
    *o++ = '"';
    size_t j = 0;
    for (; j + 16 <= n; j += 16) {
      unsigned hit = special16(s + j);
      std::memcpy(o, s + j, 16);  // plain bytes in place; escapes then rewrite from the first hit
      if (!hit) {
        o += 16;
        continue;
      }
      size_t k = static_cast<size_t>(__builtin_ctz(hit));
      o += k;
      for (; k < 16; ++k) {
        const auto c = static_cast<unsigned char>(s[j + k]);
        if (escape_extra(c)) o = write_escaped(o, c);
        else *o++ = static_cast<char>(c);
      }
    }
    for (; j < n; ++j) {
      const auto c = static_cast<unsigned char>(s[j]);
      if (escape_extra(c)) o = write_escaped(o, c);
      else *o++ = static_cast<char>(c);
    }
    *o++ = '"';
    return total;
  });
}

void append_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        append_json(out, item);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, key);
        out.push_back(':');
        append_json(out, item);
      }
      out.push_back('}');
      return;
    }
    default:
      out += value.dump();  // null, booleans and numbers
  }
}

std::string to_json_text(const Json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace sarvex
