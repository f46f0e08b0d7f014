// The downloads both hosts let the site's page start: its own origin, shown in the main view.
#include "webhost/logic/downloads.h"

#include <gtest/gtest.h>

namespace {

using sarvex::webhost::download_from_site;

// Scheme and host only, without a trailing slash: the form of an origin.
constexpr const char* kSite = "https://velkrand.example";

TEST(Downloads, OnlyTheSitesPageDownloadingFromItsOwnOriginIsAsked) {
  struct Case {
    const char* shown;
    const char* download;
    bool asked;
  } cases[] = {
      {"https://velkrand.example/sarvex.php", "https://velkrand.example/export.csv", true},
      {"https://velkrand.example/sarvex.php", "blob:https://velkrand.example/6c1f2a", true},
      {"https://velkrand.example/sarvex.php", "https://other.example/setup.exe", false},
      {"https://velkrand.example/sarvex.php", "blob:https://other.example/6c1f2a", false},
      {"https://velkrand.example/sarvex.php", "data:text/csv,a,b", false},
      {"https://velkrand.example/sarvex.php", "http://velkrand.example/export.csv", false},
      {"https://other.example/page.html", "https://velkrand.example/export.csv", false},
      {"http://app.localhost/index.html", "http://app.localhost/main.js", false},
      {"about:blank", "https://velkrand.example/export.csv", false},
      {"https://velkrand.example/sarvex.php", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(download_from_site(kSite, c.shown, c.download), c.asked) << c.shown << " " << c.download;
}

}  // namespace
