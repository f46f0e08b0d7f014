/*
 * Parses URL text into a Url record and turns that record back into text, along the lines of the
 * WHATWG URL Standard but without a base URL. parse_url cleans the input and runs a state machine
 * over its bytes; the host goes through parse_host, which yields an IPv6, opaque, IPv4 or domain
 * form. Paths, queries and user information are percent-encoded while they are read, so pathname,
 * origin_of and href only join stored parts. Different spellings of one address can thus end in
 * the same text, and input that breaks a rule gives nullopt.
 */
#include "access/url.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "text/utf.h"

namespace sarvex::access {
namespace {

// Lies outside the range of a byte. The character tests take int so that the end of the input
// simply fails them, with no separate bounds check.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The argument must have passed is_hex or a narrower digit test; other characters give a
// meaningless number. "B" gives 'b' - 'a' + 10 = 11.
int hex_value(int c) { return is_digit(c) ? c - '0' : (lower(static_cast<char>(c)) - 'a' + 10); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// The percent-encode sets, by byte. Bytes of non-ASCII code points are in every set.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// "%" is in none of the sets, so an escape already present in the input is kept and not encoded a
// second time: "%20" stays "%20", and a raw space in a path becomes "%20" as well.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  const auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::c0_control: return false;
    case EncodeSet::fragment: return any(" \"<>`");
    case EncodeSet::query: return any(" \"#<>");
    case EncodeSet::special_query: return any(" \"#<>'");
    case EncodeSet::path: return any(" \"#<>?^`{}");
    case EncodeSet::userinfo: return any(" \"#<>?^`{}/:;=@[\\]|");
  }
  return false;
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  constexpr std::string_view kHex = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// Makes one pass, so decoded output is not decoded again: "%2541" gives "%41", not "A". A "%"
// without two hex digits after it is copied as it stands; in a domain it is refused later as a
// forbidden code point.
std::string percent_decode(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// Decodes well-formed UTF-8; nothing for an ill-formed sequence (the standard's U+FFFD would be
// refused by the domain rules anyway).
std::optional<std::u32string> decode_utf8(std::string_view bytes) {
  // Must come before the loop, which trusts the lead byte for the length and reads the
  // continuation bytes without checking that they exist.
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) | 0x29 =
    // U+00E9.
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

bool is_forbidden_host_code_point(char32_t c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

// Stricter than the host rule because a domain has already been percent-decoded: a "%" still there
// is not part of an escape. Opaque hosts are not decoded and may keep theirs.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Punycode (RFC 3492) decoding of the part of a label after "xn--".
std::optional<std::u32string> punycode_decode(std::string_view in) {
  constexpr std::uint64_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  std::u32string out;
  std::size_t p = 0;
  // The last "-" separates the literal ASCII characters from the encoded insertions. Without a "-"
  // the whole input is encoded insertions.
  if (const auto dash = in.rfind('-'); dash != std::string_view::npos) {
    for (std::size_t k = 0; k < dash; ++k) out.push_back(static_cast<unsigned char>(in[k]));
    p = dash + 1;
  }
  // Sets the bias for the next number from the size of the step just taken. The bias decides at
  // which digit value a number ends, so it must be updated exactly once per inserted code point.
  const auto adapt = [&](std::uint64_t delta, std::uint64_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint64_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
  };
  std::uint64_t n = 128, bias = 72, i = 0;
  while (p < in.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint64_t k = kBase;; k += kBase) {
      if (p >= in.size()) return std::nullopt;
      const char c = lower(in[p++]);
      std::uint64_t digit = 0;
      if (c >= 'a' && c <= 'z') digit = static_cast<std::uint64_t>(c - 'a');
      else if (is_digit(c)) digit = static_cast<std::uint64_t>(c - '0') + 26;
      else return std::nullopt;
      i += digit * w;
      const std::uint64_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
      // Holding i and w to 32 bits keeps the 64-bit arithmetic from wrapping: the next digit * w
      // is at most 35 * 0xFFFFFFFF.
      if (i > 0xFFFFFFFF) return std::nullopt;
      if (digit < t) break;
      w *= kBase - t;
      if (w > 0xFFFFFFFF) return std::nullopt;
    }
    const std::uint64_t points = out.size() + 1;
    bias = adapt(i - old_i, points, old_i == 0);
    // One number carries both the code point and its place. For "bcher-kva" i is 745 and points is
    // 6, so n becomes 128 + 124 = 252 (U+00FC) and the place is 745 % 6 = 1, between "b" and "c".
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

// An "xn--" label must decode to a label that is not empty, not all ASCII, and holds no code
// point that the mapping would have changed. (The IDNA validity table of non-ASCII code points is
// not checked: such a host is simply another host.)
bool valid_ace_label(std::string_view label) {
  const auto decoded = punycode_decode(label.substr(4));
  if (!decoded || decoded->empty()) return false;
  bool all_ascii = true;
  for (const char32_t c : *decoded) {
    if (c >= 0x80) all_ascii = false;
    if ((c >= 'A' && c <= 'Z') || c == '.' || (c >= 0x80 && c <= 0x9F)) return false;
  }
  return !all_ascii;
}

// Domain to ASCII for the cases without IDNA tables: the mapping of ASCII upper case, of the
// ideographic and full-width full stops and of the full-width ASCII forms (U+FF01-U+FF5E).
// Any other non-ASCII code point is refused.
std::optional<std::string> domain_to_ascii(std::u32string_view domain) {
  std::string result;
  for (char32_t c : domain) {
    // The full-width forms lie at a fixed distance from ASCII: U+FF21 - 0xFEE0 = 0x41, "A", which
    // is then lower-cased to "a".
    if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) c = '.';
    else if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (c >= 0x80) return std::nullopt;
    result.push_back(lower(static_cast<char>(c)));
  }
  std::size_t start = 0;
  while (start <= result.size()) {
    std::size_t end = result.find('.', start);
    if (end == std::string::npos) end = result.size();
    const std::string_view label = std::string_view(result).substr(start, end - start);
    // The text is already lower case here, so "XN--" is caught too. Empty labels pass, such as the
    // one after a trailing dot.
    if (label.starts_with("xn--") && !valid_ace_label(label)) return std::nullopt;
    start = end + 1;
  }
  if (result.empty()) return std::nullopt;
  // Has to run on the mapped text: a full-width solidus, U+FF0F, has become "/" by now and is
  // refused like a plain one.
  for (const char c : result)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  return result;
}

// The IPv4 number parser: decimal, "0x" hexadecimal, leading-zero octal. Saturates above 2^32.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    // "0x" with nothing after it leaves no digits and counts as 0.
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : in) {
    const bool ok = radix == 16 ? is_hex(c) : radix == 8 ? (c >= '0' && c <= '7') : is_digit(c);
    if (!ok) return std::nullopt;
    // The cap of 2^40 keeps the multiplication inside 64 bits however long the input is, and is
    // still above the largest limit that parse_ipv4 tests, 2^32.
    value = std::min<std::uint64_t>(value * radix + static_cast<unsigned>(hex_value(c)), std::uint64_t{1} << 40);
  }
  return value;
}

// Gives at least one part, so callers may use back() unchecked: "" gives one empty part, and "a."
// gives "a" and "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Tells parse_host whether a domain has to be read as an IPv4 address. One trailing dot is
// ignored, as in parse_ipv4.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, [](char c) { return is_digit(c); })) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view in) {
  auto parts = split_dots(in);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t k = 0; k + 1 < numbers.size(); ++k)
    if (numbers[k] > 255) return std::nullopt;
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t k = 0; k + 1 < numbers.size(); ++k) address += numbers[k] << (8 * (3 - k));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto c_at = [&](std::size_t k) { return k < in.size() ? static_cast<unsigned char>(in[k]) : kEof; };
  if (c_at(p) == ':') {
    if (c_at(p + 1) != ':') return std::nullopt;
    p += 2;
    // compress holds the index just after the gap. The "::" itself uses up one piece, which stays
    // zero, so it stands for at least one zero piece.
    compress = ++piece;
  }
  while (c_at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (c_at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && is_hex(c_at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(c_at(p)));
      ++p;
      ++length;
    }
    if (c_at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal are the first decimal number of an embedded IPv4
      // address, so they are read again. That address needs two pieces, hence the limit of 6 for
      // its start.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c_at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c_at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_digit(c_at(p))) return std::nullopt;
        while (is_digit(c_at(p))) {
          const int number = c_at(p) - '0';
          // A zero followed by another digit is refused, so "01" is not accepted here, unlike in
          // parse_ipv4, where it is octal.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c_at(p) == ':') {
      ++p;
      if (c_at(p) == kEof) return std::nullopt;
    } else if (c_at(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces read after "::" to the end and leaves zeros in the gap. For "::1" compress
    // is 1 and piece is 2, so one swap exchanges address[1] with address[7].
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t k = 0; k < 8;) {
    std::size_t length = 0;
    while (k + length < 8 && address[k + length] == 0) ++length;
    if (length > best_length) {
      best_start = k;
      best_length = length;
    }
    k += length ? length : 1;
  }
  std::string out;
  bool ignore0 = false;
  for (std::size_t k = 0; k < 8; ++k) {
    if (ignore0 && address[k] == 0) continue;
    ignore0 = false;
    if (k == best_start) {
      // The piece before the gap has already written its own ":", so one more completes the "::";
      // at index 0 there is no such piece. 1:0:0:0:0:0:0:1 becomes "1::1".
      out += k == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::array<char, 8> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), address[k], 16).ptr;
    out.append(digits.data(), end);
    if (k != 7) out.push_back(':');
  }
  return out;
}

// Hosts of non-special schemes keep their case and their escapes; controls and non-ASCII bytes are
// percent-encoded. Empty input gives an empty host, not a failure.
std::optional<std::string> parse_opaque_host(std::string_view in) {
  for (const char c : in)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  std::string out;
  for (const char c : in) append_encoded(out, static_cast<unsigned char>(c), EncodeSet::c0_control);
  return out;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  const std::string l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  // On an empty path this does nothing, so ".." cannot climb above the root.
  if (!url.path.empty()) url.path.pop_back();
}

// Leading and trailing C0 controls and spaces stripped, every tab and newline removed, ill-formed
// UTF-8 replaced by U+FFFD.
std::string preprocess(std::string_view input) {
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  for (const char c : input)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return text::utf8_lossy(out);
}

enum class State {
  scheme_start, scheme, special_authority_slashes, special_authority_ignore_slashes, path_or_authority,
  authority, host, port, file, file_slash, file_host, path_start, path, opaque_path, query, fragment,
};

}  // namespace

// Compares exact lower-case names; parse_url lower-cases the scheme while reading it.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "ftp") return 21;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

// With opaque set, the text skips decoding and the domain and IPv4 rules. Brackets are tested
// first, so an IPv6 address is read the same way for both kinds of scheme.
std::optional<std::string> parse_host(std::string_view input, bool opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialise_ipv6(*address) + "]";
  }
  if (opaque) return parse_opaque_host(input);
  // Decoding comes before the domain rules so that they see the real characters: "a%2Fb" becomes
  // "a/b" and is refused for its "/".
  const auto domain = decode_utf8(percent_decode(input));
  if (!domain) return std::nullopt;
  const auto ascii = domain_to_ascii(*domain);
  if (!ascii) return std::nullopt;
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

std::optional<Url> parse_url(std::string_view raw_input) {
  const std::string input = preprocess(raw_input);
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  // Bytes are widened as unsigned, so a byte 0xFF is 255 and cannot be taken for kEof.
  const auto at = [&](std::ptrdiff_t k) { return k >= 0 && k < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(k)]) : kEof; };
  const auto remaining_starts_with = [&](std::ptrdiff_t k, char c) { return at(k + 1) == static_cast<unsigned char>(c); };

  Url url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;

  // The loop adds one to p after each round, so a state that does --p hands the same character to
  // the next state. The end of the input is processed like a character, which lets the current
  // state finish its buffer.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    const bool slash = c == '/' || (special && c == '\\');
    switch (state) {
      case State::scheme_start:
        if (!is_alpha(c)) return std::nullopt;  // no scheme, and no base URL
        buffer.push_back(lower(static_cast<char>(c)));
        state = State::scheme;
        break;
      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme = std::exchange(buffer, {});
          // Fixed here for the rest of the parse: it makes "\" count as a slash and decides how
          // the host, the empty path and the query are treated.
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::file;
          } else if (special) {
            state = State::special_authority_slashes;
          } else if (remaining_starts_with(p, '/')) {
            state = State::path_or_authority;
            ++p;
          } else {
            url.opaque_path = true;
            url.path.assign(1, std::string());
            state = State::opaque_path;
          }
        } else {
          return std::nullopt;
        }
        break;
      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with(p, '/')) ++p;
        else --p;
        break;
      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;
      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;
      case State::authority:
        if (c == '@') {
          // Every "@" but the last belongs to the user information.
          if (at_sign_seen) buffer = "%40" + buffer;
          at_sign_seen = true;
          for (const char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            // In "a@b@c" the second "@" finds "b" in the buffer and turns it into "%40b", so the
            // user name becomes "a%40b" and "c" is left as the host. Only the first ":" separates
            // the name from the password.
            append_encoded(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                           EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == kEof || slash || c == '?' || c == '#') {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Goes back to the first character after the last "@", or to the start of the authority
          // if there was none. The buffer holds raw bytes at this point, so its size is the
          // distance; the extra one offsets the loop's increment.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::host:
        // The colons inside an IPv6 address must not end the host: in "[::1]:80" only the one
        // after "]" starts the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == kEof || slash || c == '?' || c == '#') {
          --p;
          // Special schemes other than "file", which has its own states, need a host; for the
          // remaining schemes an empty one is stored.
          if (special && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::port:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || slash || c == '?' || c == '#') {
          if (!buffer.empty()) {
            // Leading zeros do not count toward the five digits allowed, and that limit keeps
            // value from overflowing. A port of zeros alone leaves no digits and gives port 0; no
            // text after the ":" leaves the port unset.
            const std::size_t first = std::min(buffer.find_first_not_of('0'), buffer.size());
            const std::string_view digits = std::string_view(buffer).substr(first);
            if (digits.size() > 5) return std::nullopt;
            unsigned value = 0;
            for (const char d : digits) value = value * 10 + static_cast<unsigned>(d - '0');
            if (value > 65535) return std::nullopt;
            const auto port = static_cast<std::uint16_t>(value);
            url.port = default_port(url.scheme) == port ? std::nullopt : std::optional(port);
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::file:
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else {
          state = State::path;
          --p;
        }
        break;
      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          state = State::path;
          --p;
        }
        break;
      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::path;  // "file://C:/x": the drive letter starts the path, kept in buffer
          } else if (buffer.empty()) {
            url.host = "";
            state = State::path_start;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            url.host = *host == "localhost" ? std::string() : std::move(*host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::path_start:
        if (special) {
          state = State::path;
          if (!slash) --p;
        } else if (c == '?') {
          url.query = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;
      case State::path:
        if (c == kEof || slash || c == '?' || c == '#') {
          if (is_double_dot(buffer)) {
            shorten_path(url);
            // When ".." is the last segment, an empty one takes its place so that the path still
            // ends in a slash: "/a/b/.." becomes "/a/", while "/a/b/../c" becomes "/a/c".
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::fragment;
          }
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::path);
        }
        break;
      case State::opaque_path:
        if (c == '?') {
          url.query = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != kEof) {
          // An opaque path is one string: dots and slashes have no meaning in it, and printable
          // ASCII is kept as written.
          append_encoded(url.path[0], static_cast<unsigned char>(c), EncodeSet::c0_control);
        }
        break;
      case State::query:
        if (c == '#') {
          url.fragment = "";
          state = State::fragment;
        } else if (c != kEof) {
          // For special schemes "'" is encoded too, as "%27".
          append_encoded(*url.query, static_cast<unsigned char>(c),
                         special ? EncodeSet::special_query : EncodeSet::query);
        }
        break;
      case State::fragment:
        if (c != kEof) append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
        break;
    }
    // Tested after the state has run: a state that stepped back at the end has made p smaller than
    // n, so the next state still gets to see the end.
    if (p >= n) break;  // the pointer is at the end after this run
  }
  return url;
}

// Each segment brings its own leading slash, so a final empty segment shows as a trailing slash
// and an empty path gives "".
std::string pathname(const Url& url) {
  if (url.opaque_path) return url.path.empty() ? std::string() : url.path[0];
  std::string out;
  for (const std::string& segment : url.path) out += "/" + segment;
  return out;
}

std::optional<std::string> origin_of(const Url& url) {
  if (!url.host || url.host->empty()) return std::nullopt;
  std::string origin = url.scheme + "://" + *url.host;
  if (url.port) origin += ":" + std::to_string(*url.port);
  return origin;
}

std::string href(const Url& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    // A password without a user name is still written, as ":password@".
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (!url.opaque_path && url.path.size() > 1 && url.path[0].empty()) {
    out += "/.";
  }
  out += pathname(url);
  // An empty query or fragment is still written, so "?" at the end of a URL is kept and differs
  // from no query.
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace sarvex::access
