#include "config.h"

#include <algorithm>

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
  return HostConfig{
      .product_name = identity::kProductName,
      .version = identity::kVersion,
      .identifier = identity::kIdentifier,
      .description = identity::kDescription,
      .package_name = identity::kProgram,
      .site = kSite,
      .window = kMainWindow,
      .security = {.csp = std::nullopt},
  };
}

}  // namespace sarvex
