// UTF-8 and UTF-16 helpers shared by every layer.
#pragma once

#include <string>
#include <string_view>

namespace sarvex::text {

// True when `bytes` is well-formed UTF-8 as a whole (no overlongs, no surrogates, <= U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;
// The same check by one named method, for tests: the scalar one (the reference, and the fallback)
// and the vector ones, which are used when the processor has them.
enum class Utf8Check { scalar, ssse3, avx2 };
bool utf8_check_available(Utf8Check method) noexcept;
bool is_valid_utf8(std::string_view bytes, Utf8Check method) noexcept;

// True when every byte of `bytes` is below 0x80.
bool is_ascii(std::string_view bytes) noexcept;

// Converts well-formed UTF-8 to UTF-16. Ill-formed sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);

// Converts UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view utf16);

// Replaces every ill-formed sequence of `bytes` by U+FFFD (one per maximal invalid subpart).
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace sarvex::text
