// The lower-case form of a text: the default case conversion of Unicode (full mappings, and a
// capital sigma at the end of a word becoming a final sigma), the same in both lanes.
#pragma once

#include <string>
#include <string_view>

namespace sarvex::text {

// Lower-case form of UTF-8 text. Bytes that are not well-formed UTF-8 are copied unchanged.
std::string to_lower(std::string_view utf8);

// The same, replacing the content of `out` (lets a caller reuse one buffer for many names).
void to_lower_into(std::string_view utf8, std::string& out);

// Whether the lower-case form of `utf8` ends with `lower_ending` (itself in lower case); when it
// does, `lower` holds that form. ASCII text is checked in place first, without lower-casing it.
bool lower_form_ends_with(std::string_view utf8, std::string_view lower_ending, std::string& lower);

}  // namespace sarvex::text
