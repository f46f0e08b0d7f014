// Downloads of the main window's page. Nothing is saved without the user: a download that the
// site's own page starts in the main frame asks where to save it with the save dialog; one from any
// other frame or origin is refused.
#pragma once

namespace sarvex::webhost {

struct App;

void connect_downloads(App& app);

}  // namespace sarvex::webhost
