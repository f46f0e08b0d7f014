#include "bridge/json.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "text/utf.h"

namespace sarvex {
namespace {

constexpr int kMaxDepth = 512;  // deeper input is refused rather than risking the stack

// Bytes that end a run of plain string content: quote, backslash, controls and non-ASCII.
inline uint64_t special_bytes(uint64_t w) noexcept {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto zero_byte = [&](uint64_t v) { return (v - ones) & ~v & highs; };
  const uint64_t quote = zero_byte(w ^ (ones * '"'));
  const uint64_t slash = zero_byte(w ^ (ones * '\\'));
  const uint64_t control = (w - ones * 0x20) & ~w & highs;
  return quote | slash | control | (w & highs);
}

// Index of the first special byte at or after `i`.
inline size_t skip_plain(const char* s, size_t i, size_t n) noexcept {
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    const uint64_t hit = special_bytes(w);
    if (hit) return i + (static_cast<size_t>(__builtin_ctzll(hit)) >> 3);
    i += 8;
  }
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return i;
    ++i;
  }
  return n;
}

struct Parser {
  std::string_view text;
  size_t pos = 0;
  std::string error;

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

  bool escape(std::string& out) {
    if (pos >= text.size()) return fail("truncated escape");
    const char c = text[pos++];
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return fail("invalid escape");
    }
    uint32_t unit;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("unpaired surrogate escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      uint32_t low;
      if (text.substr(pos, 2) != "\\u" || (pos += 2, !hex4(low)) || low < 0xDC00 || low > 0xDFFF)
        return fail("unpaired surrogate escape");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(out, unit);
    return true;
  }

  bool string(std::string& out) {
    ++pos;  // opening quote
    const char* s = text.data();
    const size_t n = text.size();
    for (;;) {
      const size_t run_end = skip_plain(s, pos, n);
      out.append(s + pos, run_end - pos);
      pos = run_end;
      if (pos >= n) return fail("unterminated string");
      const auto c = static_cast<unsigned char>(s[pos]);
      if (c == '"') {
        ++pos;
        return true;
      }
      if (c == '\\') {
        ++pos;
        if (!escape(out)) return false;
      } else if (c < 0x20) {
        return fail("control character in string");
      } else {
        // Non-ASCII: take the whole run of multi-byte text at once, checked as UTF-8.
        size_t end = pos;
        while (end < n && static_cast<unsigned char>(s[end]) >= 0x80) ++end;
        const std::string_view run = text.substr(pos, end - pos);
        if (!text::is_valid_utf8(run)) return fail("invalid UTF-8 in string");
        out.append(run);
        pos = end;
      }
    }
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
    double d;
    const auto res = std::from_chars(first, last, d);
    if (res.ec != std::errc{} && res.ec != std::errc::result_out_of_range)
      return fail("invalid number");
    out = d;
    return true;
  }

  bool value(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    skip_ws();
    if (pos >= text.size()) return fail("unexpected end of input");
    switch (text[pos]) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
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
      if (!value(item, depth + 1)) return false;
      out[std::move(key)] = std::move(item);  // a repeated key keeps its last value
      skip_ws();
      if (pos >= text.size()) return fail("unterminated object");
      if (text[pos] == ',') { ++pos; continue; }
      if (text[pos] == '}') return ++pos, true;
      return fail("expected ',' or '}'");
    }
  }
};

constexpr char kHex[] = "0123456789abcdef";

// Bytes that must be escaped inside a JSON string: quote, backslash and controls.
inline uint64_t escape_bytes(uint64_t w) noexcept {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto zero_byte = [&](uint64_t v) { return (v - ones) & ~v & highs; };
  const uint64_t control = (w - ones * 0x20) & ~w & highs;
  return zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\')) | control;
}

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
  Parser p{text, 0, {}};
  Json out;
  if (!p.value(out, 0)) return std::unexpected(p.error);
  p.skip_ws();
  if (p.pos != text.size()) {
    p.fail("trailing characters");
    return std::unexpected(p.error);
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const char* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t run_end = i;
    for (;;) {
      if (run_end + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, s + run_end, 8);
        // Borrows only run upwards, so the lowest flagged byte is always a real hit.
        const uint64_t hit = escape_bytes(w);
        if (!hit) {
          run_end += 8;
          continue;
        }
        run_end += static_cast<size_t>(__builtin_ctzll(hit)) >> 3;
        break;
      }
      while (run_end < n) {
        const auto c = static_cast<unsigned char>(s[run_end]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++run_end;
      }
      break;
    }
    out.append(s + i, run_end - i);
    i = run_end;
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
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
