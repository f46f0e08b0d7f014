// Which downloads the main window's page may start, decided alike by both hosts: nothing is saved
// without the user, and only the site's own page, shown in the main view, downloading from its own
// origin, gets the save dialog; every other download is refused.
#pragma once

#include <string_view>

namespace sarvex::webhost {

// The title of the save dialog a download of the site's page asks with.
inline constexpr std::string_view kDownloadSaveTitle = "Enregistrer sous";

// Whether a download of `download_uri` asked while the main view shows `shown_uri` comes from the
// site's page: both of the origin of `site` (a blob: URL counts as the origin that made it).
bool download_from_site(std::string_view site, std::string_view shown_uri, std::string_view download_uri);

}  // namespace sarvex::webhost
