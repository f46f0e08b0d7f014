// The URL parser, the URL patterns and the access check of a remote page, on any text.
//
// Invariants: nothing crashes; a parsed URL's href parses again to the same href and origin; the
// host parser's output is a fixed point; a URL that the site's pattern or the access table admits
// is an https URL of exactly the site's host, without a port, whose origin is the site.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "access/glob.h"
#include "access/url.h"
#include "access/url_pattern.h"
#include "config.h"
#include "program/calls.h"

namespace {

using namespace sarvex::access;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "invariant broken: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The site the program's access table grants: the program's configuration's.
std::string_view program_site() { return sarvex::make_host_config().site; }

std::string site_host() {
  const std::string_view site = program_site();
  return std::string(site.substr(site.find("://") + 3));
}

// What "admitted for the site" must mean, whatever text was given.
void check_site_url(std::string_view text) {
  const auto url = parse_url(text);
  if (!url) broken("admitted a text that is no URL:", text);
  if (url->scheme != "https") broken("admitted another scheme:", text);
  if (url->host != site_host()) broken("admitted another host:", text);
  if (url->port) broken("admitted a port:", text);
  if (origin_of(*url) != std::string(program_site())) broken("admitted another origin:", text);
  if (!href(*url).starts_with("https://")) broken("href of an admitted URL:", href(*url));
}

void check_round_trip(std::string_view text) {
  const auto url = parse_url(text);
  if (!url) return;
  const std::string first = href(*url);
  const auto again = parse_url(first);
  if (!again) broken("href does not parse again:", first);
  if (href(*again) != first) broken("href is not stable:", first);
  if (origin_of(*again) != origin_of(*url)) broken("origin changed on a second parse:", first);
}

void check_host(std::string_view text, bool opaque) {
  const auto host = parse_host(text, opaque);
  if (!host) return;
  const auto again = parse_host(*host, opaque);
  if (again != host) broken(opaque ? "opaque host is not a fixed point:" : "host is not a fixed point:", *host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_round_trip(text);
  check_host(text, false);
  check_host(text, true);

  static const UrlPattern site_pattern = *make_url_pattern(std::string(program_site()) + "/*");
  if (url_matches(site_pattern, text)) check_site_url(text);
  const auto grants = check_access(sarvex::program::access_table(), "list_dir", "main", "main", CallerOrigin::remote(std::string(text)));
  if (grants) check_site_url(text);

  // The same text as a pattern and as a glob: no crash, whatever it holds.
  if (const auto pattern = make_url_pattern(text)) (void)url_matches(*pattern, std::string(program_site()) + "/x");
  (void)component_matches(text, "velkrand.example");
  (void)glob_matches(text, "main");
  return 0;
}
