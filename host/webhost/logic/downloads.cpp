#include "webhost/logic/downloads.h"

#include <optional>
#include <string>

#include "access/url.h"

namespace sarvex::webhost {

namespace {

std::optional<std::string> origin_of_uri(std::string_view uri) {
  // A blob's URL names the origin of the document that made it.
  if (uri.starts_with("blob:")) uri.remove_prefix(5);
  const auto url = access::parse_url(uri);
  return url ? access::origin_of(*url) : std::nullopt;
}

}  // namespace

bool download_from_site(std::string_view site, std::string_view shown_uri, std::string_view download_uri) {
  const auto site_origin = origin_of_uri(site);
  return site_origin && origin_of_uri(shown_uri) == site_origin && origin_of_uri(download_uri) == site_origin;
}

}  // namespace sarvex::webhost
