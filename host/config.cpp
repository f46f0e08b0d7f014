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

constexpr std::array<WindowSettings, 1> kWindows = {WindowSettings{
    .label = "main",
    .url = kPageUrl,
    .title = identity::kProductName,
    .inner_size = {1280.0, 820.0},
    .min_inner_size = {480.0, 360.0},
}};

constexpr std::array<std::string_view, 5> kIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};

static_assert(kSite.starts_with("https://"), "the maker's site is an HTTPS origin");
static_assert(!kSite.ends_with("/"), "the maker's site is an origin, without a trailing slash");

}  // namespace

const WindowSettings& main_window_settings() { return kWindows[0]; }

HostConfig make_host_config() {
  return HostConfig{
      .product_name = identity::kProductName,
      .version = identity::kVersion,
      .identifier = identity::kIdentifier,
      .description = identity::kDescription,
      .package_name = identity::kProgram,
      .authors = "",
      .site = kSite,
      .windows = kWindows,
      .security = {.csp = std::nullopt, .script_digests = assets::script_digests()},
      .page_folder = "../src",
      .icons = kIcons,
  };
}

}  // namespace sarvex
