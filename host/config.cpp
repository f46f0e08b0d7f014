#include "config.h"

#include <algorithm>
#ifdef SARVEX_STAND_IN_SITE
#include <cstdlib>
#include <string>
#endif

#include "identity.h"
#include "program_identity.h"  // the maker's site, a build setting (CMake: SARVEX_SITE), per program

namespace sarvex {
namespace {

constexpr std::string_view kSite = identity::kSite;
constexpr std::string_view kPagePath = "/sarvex.php";
// The site's editor page: the site's origin followed by the page's path, joined at compile time.
constexpr auto kPageUrlChars = [] {
  std::array<char, kSite.size() + kPagePath.size()> url{};
  std::ranges::copy(kPagePath, std::ranges::copy(kSite, url.begin()).out);
  return url;
}();
constexpr std::string_view kPageUrl(kPageUrlChars.data(), kPageUrlChars.size());

#ifdef SARVEX_STAND_IN_SITE
// The program the end-to-end tests drive serves the stand-in site on 127.0.0.1, on the port the
// test run started it on (SARVEX_E2E_PORT, a decimal port number), so that test runs of several
// checkouts can share the machine; without it, on the port this build was configured with.
struct StandInSite {
  std::string site{kSite};
  std::string page_url{kPageUrl};
};

// A port number as the test run writes it: 1 to 65535 in decimal digits.
bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const unsigned long number = std::stoul(std::string(text));
  return number >= 1 && number <= 65535;
}

const StandInSite& stand_in_site() {
  static const StandInSite made = [] {
    StandInSite stand_in;
    const char* port = std::getenv("SARVEX_E2E_PORT");
    if (port && is_port(port)) {
      stand_in.site = std::string(kSite.substr(0, kSite.rfind(':') + 1)) + port;
      stand_in.page_url = stand_in.site + std::string(kPagePath);
    }
    return stand_in;
  }();
  return made;
}

static_assert(kSite.starts_with("https://127.0.0.1:"), "the stand-in site is served on 127.0.0.1, on a port");
#endif

constexpr WindowSettings kMainWindow{
    .label = "main",
    .url = kPageUrl,
    .title = identity::kProductName,
    .inner_size = {1280.0, 820.0},
    .min_inner_size = {480.0, 360.0},
};

static_assert(kSite.starts_with("https://"), "the maker's site is an HTTPS origin");
static_assert(!kSite.ends_with("/"), "the maker's site is an origin, without a trailing slash");

}  // namespace

HostConfig make_host_config() {
  HostConfig config{
      .product_name = identity::kProductName,
      .version = identity::kVersion,
      .identifier = identity::kIdentifier,
      .package_name = identity::kProgram,
      .site = kSite,
      .window = kMainWindow,
      .security = {.csp = std::nullopt},
  };
#ifdef SARVEX_STAND_IN_SITE
  config.site = stand_in_site().site;
  config.window.url = stand_in_site().page_url;
#endif
  return config;
}

}  // namespace sarvex
