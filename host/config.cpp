#include "config.h"

// The maker's site, and the identifier derived from it, are build settings (CMake: SARVEX_SITE).
#ifndef SARVEX_SITE
#error "SARVEX_SITE must be defined by the build"
#endif
#ifndef SARVEX_IDENTIFIER
#error "SARVEX_IDENTIFIER must be defined by the build"
#endif

namespace sarvex {
namespace {

constexpr std::string_view kSite = SARVEX_SITE;
constexpr std::string_view kPageUrl = SARVEX_SITE "/sarvex.php";

constexpr WindowSettings kMainWindow{
    .label = "main",
    .url = kPageUrl,
    .title = "Velkrand Sarvex",
    .inner_size = {1280.0, 820.0},
    .min_inner_size = {480.0, 360.0},
};

static_assert(kSite.starts_with("https://"), "the maker's site is an HTTPS origin");
static_assert(!kSite.ends_with("/"), "the maker's site is an origin, without a trailing slash");

}  // namespace

HostConfig make_host_config() {
  return HostConfig{
      .product_name = "Velkrand Sarvex",
      .version = "0.1.0",
      .identifier = SARVEX_IDENTIFIER,
      .description = "Velkrand Sarvex - tableur Markdown",
      .package_name = "velkrand_sarvex",
      .site = kSite,
      .window = kMainWindow,
      .security = {.csp = std::nullopt},
  };
}

}  // namespace sarvex
