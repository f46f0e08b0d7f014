// The web-message bridge on the engine's facts: a call from the page the window shows reaches the
// command and its reply names the call; a document of another origin, or one the window no longer
// shows, is refused before anything runs; a message that is not a call gets no reply.
#include "win32host/bridge.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/json.h"

namespace {

using sarvex::Json;
using sarvex::win32host::BridgeMessage;
using sarvex::win32host::handle_bridge_message;

constexpr char kPage[] = SARVEX_SITE "/sarvex.php";

// Every reply posted for one message.
std::vector<Json> replies_to(const std::string& source, const std::string& shown, const Json& call) {
  std::vector<Json> replies;
  handle_bridge_message(BridgeMessage{source, shown, call.dump()}, nullptr, [&](std::string reply) {
    replies.push_back(*sarvex::parse_json(reply));
  });
  return replies;
}

std::filesystem::path scratch_file(const char* name) {
  return std::filesystem::temp_directory_path() / (std::to_string(GetCurrentProcessId()) + "-" + name);
}

TEST(WebMessageBridge, TheShownPageWritesAndReadsAFile) {
  const auto path = scratch_file("tableau.md");
  const std::string text = "| a | b |\n| \xc3\xa9 | 1 |\n";
  const auto written = replies_to(kPage, kPage, {{"id", 1}, {"cmd", "write_text_file"},
                                                 {"args", {{"path", path.string()}, {"content", text}}}});
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], Json({{"id", 1}, {"ok", true}, {"value", nullptr}}));
  std::ifstream file(path, std::ios::binary);
  std::stringstream on_disk;
  on_disk << file.rdbuf();
  EXPECT_EQ(on_disk.str(), text);
  const auto read = replies_to(kPage, kPage, {{"id", 2}, {"cmd", "read_text_file"}, {"args", {{"path", path.string()}}}});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], Json({{"id", 2}, {"ok", true}, {"value", text}}));
  file.close();
  std::filesystem::remove(path);
}

TEST(WebMessageBridge, OtherDocumentsAreRefusedBeforeAnythingRuns) {
  const auto path = scratch_file("vol.md");
  const Json call = {{"id", 7}, {"cmd", "write_text_file"}, {"args", {{"path", path.string()}, {"content", "x"}}}};
  const struct {
    const char* what;
    std::string source, shown;
  } cases[] = {
      {"a frame of another origin in the site's page", "https://other.example/frame.html", kPage},
      {"a page of another origin", "https://other.example/", "https://other.example/"},
      {"the site's document once the window shows another page", kPage, "https://other.example/"},
      {"the site over plain HTTP", "http://velkrand.example/sarvex.php", "http://velkrand.example/sarvex.php"},
      {"a document without an origin", "about:blank", kPage},
      {"the local page's name over TLS", "https://app.localhost/index.html", "https://app.localhost/index.html"},
      {"a site whose name starts with the local page's", "http://app.localhost.example/", "http://app.localhost.example/"},
      {"the Linux program's local origin", "app://localhost/index.html", "app://localhost/index.html"},
      {"a frame of another origin in the local page", "https://other.example/", "http://app.localhost/index.html"},
  };
  for (const auto& c : cases) {
    const auto replies = replies_to(c.source, c.shown, call);
    ASSERT_EQ(replies.size(), 1u) << c.what;
    EXPECT_EQ(replies[0]["id"], 7) << c.what;
    EXPECT_EQ(replies[0]["ok"], false) << c.what;
    EXPECT_NE(replies[0]["value"].get<std::string>().find("write_text_file"), std::string::npos) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// As on Linux: a frame of the page's own origin, at any path, calls with the page's rights.
TEST(WebMessageBridge, ADocumentOfThePagesOriginHasThePagesRights) {
  const std::string temp = std::filesystem::temp_directory_path().string();
  for (const char* source : {SARVEX_SITE "/cadre.html", SARVEX_SITE "/"}) {
    const auto replies = replies_to(source, kPage, {{"id", 3}, {"cmd", "dir_exists"}, {"args", {{"path", temp}}}});
    ASSERT_EQ(replies.size(), 1u) << source;
    EXPECT_EQ(replies[0], Json({{"id", 3}, {"ok", true}, {"value", true}})) << source;
  }
}

// The host's own page, served at its local origin, calls as the local page of the access rules.
TEST(WebMessageBridge, TheLocalPageCallsAsTheLocalPage) {
  const std::string temp = std::filesystem::temp_directory_path().string();
  const auto replies = replies_to("http://app.localhost/index.html", "http://app.localhost/index.html",
                                  {{"id", 4}, {"cmd", "dir_exists"}, {"args", {{"path", temp}}}});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], Json({{"id", 4}, {"ok", true}, {"value", true}}));
}

TEST(WebMessageBridge, MessagesThatAreNotCallsGetNoReply) {
  for (const char* message : {"", "42", "\"text\"", "{\"cmd\":\"dir_exists\"}", "{\"id\":\"1\",\"cmd\":\"dir_exists\"}",
                              "{\"id\":1}", "{\"id\":1,\"cmd\":3}"}) {
    int replies = 0;
    handle_bridge_message(BridgeMessage{kPage, kPage, message}, nullptr, [&](std::string) { ++replies; });
    EXPECT_EQ(replies, 0) << message;
  }
}

}  // namespace
