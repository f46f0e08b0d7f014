// Which requests the Windows program answers from its embedded files: those of its local origin,
// http://app.localhost, as the engine normalised them, and no other.
#include "win32host/local_origin.h"

#include <gtest/gtest.h>

namespace {

using sarvex::win32host::local_origin_path;
using sarvex::win32host::of_local_origin;

TEST(LocalOrigin, RequestsOfTheLocalOriginGiveTheirPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://app.localhost/", "/"},
      {"http://app.localhost", "/"},
      {"http://app.localhost/main.js", "/main.js"},
      {"http://app.localhost/main.js?v=2#top", "/main.js"},
      {"HTTP://APP.LOCALHOST:80/styles.css", "/styles.css"},
      {"http://app.localhost/a/../index.html", "/index.html"},
      {"http://app.localhost/%2e%2e/index.html", "/index.html"},  // a dot segment, however written
      {"http://app.localhost/%69ndex.html", "/%69ndex.html"},     // no file has this name
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(local_origin_path(uri), path) << uri;
}

TEST(LocalOrigin, RequestsOfOtherOriginsAreNotOurs) {
  const char* others[] = {
      "https://app.localhost/index.html",  // the secure form is another origin
      "http://app.localhost:8080/index.html",
      "http://app.localhost.evil.example/index.html",
      "http://evil.example/http://app.localhost/index.html",
      "http://user:pw@app.localhost/index.html",  // credentials: not a request the program makes
      "http://localhost/index.html",
      "app://localhost/index.html",
      "https://velkrand.example/index.html",
      "about:blank",
      "not a url",
      "",
  };
  for (const char* uri : others) EXPECT_FALSE(local_origin_path(uri)) << uri;
}

// A user name or password leaves a request of the local origin: the program answers it (with a
// refusal), so that the network never does.
TEST(LocalOrigin, UserInfoKeepsTheOriginButGivesNoPath) {
  const std::pair<const char*, bool> cases[] = {
      {"http://user:pw@app.localhost/index.html", true},
      {"http://user@app.localhost/", true},
      {"http://:pw@app.localhost/main.js", true},
      {"http://a@b@app.localhost/", true},
      {"HTTP://U:P@APP.LOCALHOST:80/", true},
      {"http://app.localhost@evil.example/", false},
      {"http://evil.example/x@app.localhost/", false},
      {"http://user:pw@app.localhost:8080/", false},
      {"https://user@app.localhost/", false},
  };
  for (const auto& [uri, local] : cases) {
    EXPECT_EQ(of_local_origin(uri), local) << uri;
    EXPECT_FALSE(local_origin_path(uri)) << uri;
  }
  EXPECT_TRUE(of_local_origin("http://app.localhost/index.html"));
}

}  // namespace
