// The bridge's JSON reader and its string decoder, and the UTF-8 checks, against their scalar
// references: nlohmann::json's own character-at-a-time parser for JSON texts, the scalar UTF-8
// check for the vector ones.
//
// Invariants: every UTF-8 method agrees with the scalar one; the lossy conversion keeps valid text
// and always gives valid text; UTF-8 to UTF-16 and back is exact for valid text; parse_json accepts
// exactly what the reference accepts (input nested deeper than the reader's limit, a leading byte
// order mark and a NUL byte aside, which the reference passes over) and gives
// the same value; the input as one string's content decodes as the reference decodes it; a string
// written by json_string reads back unchanged.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/json.h"
#include "text/utf.h"

namespace {

using namespace sarvex;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "invariant broken: %s %.*s\n", what, static_cast<int>(std::min<size_t>(detail.size(), 200)),
               detail.data());
  std::abort();
}

void check_utf8(std::string_view bytes) {
  using text::Utf8Check;
  const bool valid = text::is_valid_utf8(bytes, Utf8Check::scalar);
  for (const Utf8Check method : {Utf8Check::ssse3, Utf8Check::avx2}) {
    if (text::utf8_check_available(method) && text::is_valid_utf8(bytes, method) != valid)
      broken(method == Utf8Check::avx2 ? "avx2 check differs:" : "ssse3 check differs:", bytes);
  }
  if (text::is_valid_utf8(bytes) != valid) broken("default check differs:", bytes);
  const std::string lossy = text::utf8_lossy(bytes);
  if (!text::is_valid_utf8(lossy, Utf8Check::scalar)) broken("lossy output is not UTF-8:", bytes);
  if (valid && lossy != bytes) broken("lossy changed valid text:", bytes);
  if (valid && text::utf16_to_utf8(text::utf8_to_utf16(bytes)) != bytes) broken("UTF-16 round trip:", bytes);
}

// Compares parse_json with the reference on one JSON text.
void check_json(std::string_view input) {
  const auto ours = parse_json(input);
  // Where the reference is lenient, refusing is right: it skips a leading byte order mark (RFC 8259
  // §8.1 lets a reader refuse it) and stops at a NUL byte, which no JSON text holds.
  if (input.starts_with("\xEF\xBB\xBF") || input.find('\0') != std::string_view::npos) {
    if (ours) broken("accepted a byte order mark or a NUL:", input);
    return;
  }
  const Json reference = Json::parse(input.begin(), input.end(), nullptr, false);
  const bool reference_ok = !reference.is_discarded();
  if (ours.has_value() != reference_ok) {
    if (!ours && ours.error().starts_with("nesting too deep")) return;  // the reader's own limit
    broken(ours ? "accepted what the reference refuses:" : "refused what the reference accepts:", input);
  }
  if (!ours) return;
  if (*ours != reference) broken("value differs from the reference:", input);
  // Written back and read again: the same value.
  const auto again = parse_json(to_json_text(*ours));
  if (!again || *again != *ours) broken("written JSON does not read back:", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_utf8(input);
  check_json(input);
  // The input as the inside of a string: escapes, controls and UTF-8 at every offset.
  check_json("\"" + std::string(input) + "\"");
  if (text::is_valid_utf8(input)) {
    const auto back = parse_json(json_string(input));
    if (!back || !back->is_string() || back->get_ref<const std::string&>() != input)
      broken("json_string does not read back:", input);
  }
  return 0;
}
