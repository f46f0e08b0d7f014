#include "text/utf.h"

#include "text/in_parts.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

#include <emmintrin.h>  // SSE2, part of every x86-64 target
#include <tmmintrin.h>  // SSSE3, used only when the processor has it
#include <immintrin.h>  // AVX2, likewise

namespace sarvex::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence starting at s[i], or 0 if ill-formed (Unicode table 3-7).
size_t utf8_sequence_length(const unsigned char* s, size_t i, size_t n) noexcept {
  const unsigned char b0 = s[i];
  if (b0 < 0x80) return 1;
  auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i + k < n && s[i + k] >= lo && s[i + k] <= hi;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Length of the maximal subpart of an ill-formed sequence (at least 1), so that U+FFFD
// replacement follows the Unicode recommendation.
size_t maximal_subpart(const unsigned char* s, size_t i, size_t n) noexcept {
  const unsigned char b0 = s[i];
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
  else if (b0 == 0xE0) { need = 2; lo = 0xA0; }
  else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) need = 2;
  else if (b0 == 0xED) { need = 2; hi = 0x9F; }
  else if (b0 == 0xF0) { need = 3; lo = 0x90; }
  else if (b0 >= 0xF1 && b0 <= 0xF3) need = 3;
  else if (b0 == 0xF4) { need = 3; hi = 0x8F; }
  else return 1;
  size_t len = 1;
  for (size_t k = 1; k <= need && i + k < n; ++k) {
    const unsigned char b = s[i + k];
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    ++len;
  }
  return len;
}

char32_t decode(const unsigned char* s, size_t len) noexcept {
  switch (len) {
    case 1: return s[0];
    case 2: return (char32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    case 3: return (char32_t(s[0] & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    default:
      return (char32_t(s[0] & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) |
             (char32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
  }
}

bool all_ascii16(const unsigned char* p) noexcept {
  return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0;
}

// Checks 16 bytes per step with three nibble lookups (a byte, the byte before it, and which bytes
// must be continuations). Each flag names one way a pair of bytes can be ill-formed.
constexpr uint8_t kTooShort = 1 << 0;   // a lead byte not followed by a continuation
constexpr uint8_t kTooLong = 1 << 1;    // ASCII followed by a continuation
constexpr uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;   // F4 90..BF, or F5..FF
constexpr uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;  // C0 or C1 lead
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr uint8_t kTwoConts = 1 << 7;   // a continuation after a continuation
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

constexpr uint8_t kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr uint8_t kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
    kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000};
constexpr uint8_t kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort};

__attribute__((target("ssse3"))) __m128i lookup(const uint8_t (&table)[16], __m128i nibbles) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)), nibbles);
}

__attribute__((target("ssse3"))) __m128i high_nibbles(__m128i v) {
  return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

__attribute__((target("ssse3"))) __m128i block_errors(__m128i input, __m128i previous) {
  const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
  const __m128i special = _mm_and_si128(
      _mm_and_si128(lookup(kByte1High, high_nibbles(prev1)),
                    lookup(kByte1Low, _mm_and_si128(prev1, _mm_set1_epi8(0x0F)))),
      lookup(kByte2High, high_nibbles(input)));
  // Third and fourth bytes of a sequence must be continuations, and only they may follow one.
  const __m128i prev2 = _mm_alignr_epi8(input, previous, 14);
  const __m128i prev3 = _mm_alignr_epi8(input, previous, 13);
  const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m128i must_continue =
      _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(must_continue, special);
}

// Nonzero where the block ends inside a sequence that needs more bytes.
__attribute__((target("ssse3"))) __m128i incomplete_at_end(__m128i input) {
  const __m128i max_complete = _mm_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
      static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  return _mm_subs_epu8(input, max_complete);
}

__attribute__((target("ssse3"))) bool is_valid_utf8_ssse3(const unsigned char* s, size_t n) noexcept {
  __m128i previous = _mm_setzero_si128();
  __m128i pending = _mm_setzero_si128();  // the previous block ended mid-sequence
  __m128i errors = _mm_setzero_si128();
  size_t i = 0;
  auto step = [&](__m128i input) {
    if (_mm_movemask_epi8(input) == 0) {
      errors = _mm_or_si128(errors, pending);  // ASCII cannot finish a sequence
    } else {
      errors = _mm_or_si128(errors, block_errors(input, previous));
      pending = incomplete_at_end(input);
    }
    previous = input;
  };
  for (; i + 16 <= n; i += 16) step(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  if (i < n) {
    alignas(16) unsigned char tail[16] = {};  // padded with ASCII zeros
    std::memcpy(tail, s + i, n - i);
    step(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
  }
  errors = _mm_or_si128(errors, pending);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) == 0xFFFF;
}

// The same check 32 bytes per step. The lookups work per 128-bit lane, so the bytes before each
// block are gathered across the lane boundary first.
__attribute__((target("avx2"), always_inline)) inline __m256i lookup32(const uint8_t (&table)[16], __m256i nibbles) {
  return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table))),
                             nibbles);
}

__attribute__((target("avx2"), always_inline)) inline __m256i block_errors32(__m256i input, __m256i previous) {
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i before = _mm256_permute2x128_si256(previous, input, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(input, before, 15);
  const __m256i special = _mm256_and_si256(
      _mm256_and_si256(lookup32(kByte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low)),
                       lookup32(kByte1Low, _mm256_and_si256(prev1, low))),
      lookup32(kByte2High, _mm256_and_si256(_mm256_srli_epi16(input, 4), low)));
  const __m256i prev2 = _mm256_alignr_epi8(input, before, 14);
  const __m256i prev3 = _mm256_alignr_epi8(input, before, 13);
  const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must_continue, special);
}

__attribute__((target("avx2"))) bool is_valid_utf8_avx2(const unsigned char* s, size_t n) noexcept {
  const __m256i max_complete = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  __m256i previous = _mm256_setzero_si256();
  __m256i pending = _mm256_setzero_si256();
  __m256i errors = _mm256_setzero_si256();
  alignas(32) unsigned char tail[32] = {};  // the last partial block, padded with ASCII zeros
  for (size_t i = 0; i < n; i += 32) {
    const unsigned char* block = s + i;
    if (i + 32 > n) {
      std::memcpy(tail, s + i, n - i);
      block = tail;
    }
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    if (_mm256_movemask_epi8(input) == 0) {
      errors = _mm256_or_si256(errors, pending);  // ASCII cannot finish a sequence
    } else {
      errors = _mm256_or_si256(errors, block_errors32(input, previous));
      pending = _mm256_subs_epu8(input, max_complete);
    }
    previous = input;
  }
  errors = _mm256_or_si256(errors, pending);
  return _mm256_testz_si256(errors, errors) != 0;
}

bool is_valid_utf8_scalar(std::string_view bytes) noexcept;

bool has_avx2() noexcept {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

bool has_ssse3() noexcept {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}

}  // namespace

bool utf8_check_available(Utf8Check method) noexcept {
  switch (method) {
    case Utf8Check::avx2: return has_avx2();
    case Utf8Check::ssse3: return has_ssse3();
    default: return true;
  }
}

// A text of tens of megabytes is checked in parts, several threads at once (in_parts.h). Each part
// but the first starts at the first byte that is not a continuation byte, at most three bytes past
// its share, so that no valid sequence is cut: a well-formed text's parts are each well-formed, and
// parts that are each well-formed make a well-formed text. Where four continuation bytes follow
// each other the text is ill-formed, and the part that starts with the last of them says so.
bool is_valid_utf8_in_parts(std::string_view bytes, Utf8Check method) noexcept {
  size_t starts[kParts + 1];
  starts[0] = 0;
  starts[kParts] = bytes.size();
  for (size_t i = 1; i < kParts; ++i) {
    size_t at = std::max(starts[i - 1], bytes.size() / kParts * i);
    for (int moved = 0; moved < 3 && at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80; ++moved)
      ++at;
    starts[i] = at;
  }
  bool valid[kParts] = {};
  run_in_parts([&](size_t i) { valid[i] = is_valid_utf8(bytes.substr(starts[i], starts[i + 1] - starts[i]), method); });
  return std::all_of(std::begin(valid), std::end(valid), [](bool v) { return v; });
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  const Utf8Check method = has_avx2() ? Utf8Check::avx2 : has_ssse3() ? Utf8Check::ssse3 : Utf8Check::scalar;
  if (worth_parts(bytes.size())) return is_valid_utf8_in_parts(bytes, method);
  return is_valid_utf8(bytes, method);
}

bool is_ascii(std::string_view bytes) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  // 64 bytes per step, one test per step: a large text is scanned at the speed of memory.
  for (; i + 64 <= n; i += 64) {
    __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16)));
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32)));
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48)));
    if (_mm_movemask_epi8(any) != 0) return false;
  }
  for (; i < n; ++i) {
    if (s[i] >= 0x80) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes, Utf8Check method) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  if (method == Utf8Check::avx2) return is_valid_utf8_avx2(s, bytes.size());
  if (method == Utf8Check::ssse3) return is_valid_utf8_ssse3(s, bytes.size());
  return is_valid_utf8_scalar(bytes);
}

namespace {

// Sequence by sequence, with an ASCII fast path.
bool is_valid_utf8_scalar(std::string_view bytes) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    if (i + 16 <= n && all_ascii16(s + i)) {  // text is mostly ASCII: 16 bytes at a time
      i += 16;
      continue;
    }
    // Sequence by sequence until past this window of 16.
    for (const size_t stop = std::min(n, i + 16); i < stop;) {
      if (s[i] < 0x80) {
        ++i;
        continue;
      }
      const size_t len = utf8_sequence_length(s, i, n);
      if (len == 0) return false;
      i += len;
    }
  }
  return true;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  std::u16string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const size_t len = utf8_sequence_length(s, i, n);
    if (len == 0) {
      out.push_back(char16_t(kReplacement));
      i += maximal_subpart(s, i, n);
      continue;
    }
    const char32_t cp = decode(s + i, len);
    if (cp >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const size_t len = utf8_sequence_length(s, i, n);
    if (len == 0) {
      append_utf8(out, kReplacement);
      i += maximal_subpart(s, i, n);
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace sarvex::text
