// Which navigations the window turns away: those that would open a local file in place of the page.
#include "win32host/drag_drop.h"

#include <gtest/gtest.h>

namespace {

using sarvex::win32host::is_file_navigation;

TEST(DragDrop, OnlyFileUrlsAreTurnedAway) {
  for (const char* uri : {"file:///C:/Users/a/tableau.md", "FILE:///C:/x.csv", "File://server/share/x.tsv", "file:"}) {
    EXPECT_TRUE(is_file_navigation(uri)) << uri;
  }
  for (const char* uri : {"https://velkrand.example/sarvex.php", "http://app.localhost/index.html", "about:blank",
                          "https://example.org/file:///x", "filer://x", "fil:", "", "javascript:file:"}) {
    EXPECT_FALSE(is_file_navigation(uri)) << uri;
  }
}

}  // namespace
