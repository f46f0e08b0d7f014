/*
 * Exercises check_call, which answers a web page's call with drop, refuse or admit, by the secret
 * key, the page shown and the access table. The helpers build a request that would be admitted,
 * and the tests change it or swap its origin, page and command to see the verdict move. A drop is
 * silent, a refusal carries a message, and an admission carries the grant that allowed it. The
 * last test covers same_secret on its own.
 */
#include "webhost/logic/access_check.h"

#include <gtest/gtest.h>

#include "program/calls.h"
#include "webhost/logic/local_origin.h"

namespace sarvex::webhost {
namespace {

// 64 characters long. The wrong key in the drop cases has the same length, and the key prefix
// lacks just the last character.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kSite = "https://velkrand.example";

// Built on first use and then shared. The tests only read it, so their order does not matter.
const access::AccessTable& table() {
  static const access::AccessTable made = *program::make_access_table(kSite);
  return made;
}

// A call from a document of `origin` in the main web view, which shows `shown`.
CallRequest call_from(std::string origin, std::string command, std::optional<std::string> shown) {
  // current_document is not set here and keeps the default of CallRequest; the refusal test sets
  // it case by case.
  return CallRequest{.origin = std::move(origin), .key = kKey, .command = std::move(command),
                     .from_main_view = true, .shown_url = std::move(shown)};
}

// A call as the main web view sends it from the site's editor page.
CallRequest from_site(std::string command) {
  return call_from(kSite, std::move(command), std::string(kSite) + "/sarvex.php");
}

using Kind = CallVerdict::Kind;

// What lacks the right key, an origin or a command gets no answer text at all, while a refused
// call gets a message naming its command.
TEST(CheckCall, DropsWhatIsNotACallOfTheBridge) {
  const struct {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so each row holds just its
    // own change.
    void (*change)(CallRequest&);
  } cases[] = {
      {"no key", [](CallRequest& r) { r.key.reset(); }},
      {"wrong key", [](CallRequest& r) { r.key = std::string(64, '0'); }},
      {"key prefix", [](CallRequest& r) { r.key = std::string(kKey).substr(0, 63); }},
      {"empty key", [](CallRequest& r) { r.key = ""; }},
      {"no origin (no-cors fetch, img)", [](CallRequest& r) { r.origin.reset(); }},
      {"no command", [](CallRequest& r) { r.command.reset(); }},
      // The key is checked before the origin: a keyless call of another origin is dropped too.
      {"no key, other origin", [](CallRequest& r) { r.key.reset(), r.origin = "https://evil.example"; }},
  };
  for (const auto& c : cases) {
    // Unchanged, this request is admitted (see the first row of the table test below), so the one
    // field a row changes accounts for the drop.
    CallRequest request = from_site("list_dir");
    c.change(request);
    const CallVerdict verdict = check_call(table(), kKey, request);
    EXPECT_EQ(verdict.kind, Kind::drop) << c.what;
    EXPECT_TRUE(verdict.refusal.empty()) << c.what;
    EXPECT_TRUE(verdict.grants.empty()) << c.what;
  }
}

TEST(CheckCall, RefusesCallersThatAreNotThePageShown) {
  const struct {
    const char* what;
    std::optional<std::string> origin;
    std::optional<std::string> shown;
    bool main_view;
    // Defaults to true so that just the row about a replaced document has to give it.
    bool current = true;
  } cases[] = {
      {"an iframe of another origin", "https://evil.example", "https://velkrand.example/sarvex.php", true},
      {"a sandboxed iframe", "null", "https://velkrand.example/sarvex.php", true},
      {"a page that navigated away", "https://velkrand.example", "https://evil.example/", true},
      {"the site's page left for the local page", "https://velkrand.example", "app://localhost/index.html", true},
      {"a remote frame in the local page", "https://velkrand.example", "app://localhost/", true},
      {"another web view", "https://velkrand.example", "https://velkrand.example/sarvex.php", false},
      {"nothing shown", "https://velkrand.example", std::nullopt, true},
      {"about:blank shown", "null", "about:blank", true},
      {"another port of the site", "https://velkrand.example:8443", "https://velkrand.example/", true},
      // The same origin, but a document that a navigation replaced: its functions outlive it.
      {"a document no longer shown", "https://velkrand.example", "https://velkrand.example/sarvex.php", true, false},
  };
  for (const auto& c : cases) {
    CallRequest request = from_site("list_dir");
    // Each row gives an origin, and "null" is a text like the others. An absent origin would end
    // in drop instead, as the test above shows.
    request.origin = c.origin;
    request.shown_url = c.shown;
    request.from_main_view = c.main_view;
    request.current_document = c.current;
    const CallVerdict verdict = check_call(table(), kKey, request);
    EXPECT_EQ(verdict.kind, Kind::refuse) << c.what;
    // The message is the same for each of these reasons: it names the command but not the check
    // that failed.
    EXPECT_EQ(verdict.refusal, "Command list_dir not allowed by ACL") << c.what;
    EXPECT_TRUE(verdict.grants.empty()) << c.what;
  }
}

// In these rows the origin fits the page shown, so the outcome turns on the table. The address
// with :443 still belongs to the site, as 443 is the default port of https, whereas :8443 in the
// test above is another origin.
TEST(CheckCall, AdmitsOnlyWhatTheTableGrantsToThatPage) {
  const struct {
    const char* origin;
    const char* shown;
    const char* command;
    bool admitted;
    // Refused rows leave it as {}, which is not read: the context is compared in the admitted
    // branch alone.
    CommandGrant::Context context;  // of the one grant, when admitted
  } cases[] = {
      {kSite, "https://velkrand.example/sarvex.php", "list_dir", true, CommandGrant::Context::remote},
      {kSite, "https://velkrand.example/", "read_text_file", true, CommandGrant::Context::remote},
      {kSite, "https://velkrand.example:443/deep/page?x#y", "app.name", true, CommandGrant::Context::remote},
      {"app://localhost", "app://localhost/index.html", "write_text_file", true, CommandGrant::Context::local},
      {"app://localhost", "app://localhost/", "dialog.message", true, CommandGrant::Context::local},
      {kSite, "https://velkrand.example/sarvex.php", "dialog.open", true, CommandGrant::Context::remote},
      {kSite, "https://velkrand.example/sarvex.php", "event.listen", true, CommandGrant::Context::remote},
      {kSite, "https://velkrand.example/sarvex.php", "window.list", true,
       CommandGrant::Context::remote},
      // Addresses with a "%" that is not an escape are still pages of the site.
      {kSite, "https://velkrand.example/sarvex.php?q=100%", "list_dir", true, CommandGrant::Context::remote},
      {kSite, "https://velkrand.example/?q=%zz", "list_dir", true, CommandGrant::Context::remote},
      {kSite, "https://velkrand.example/?q=%FF", "list_dir", true, CommandGrant::Context::remote},
      {kSite, "https://velkrand.example/#%", "list_dir", true, CommandGrant::Context::remote},
      // Refused by the table.
      {"https://evil.example", "https://evil.example/sarvex.php", "list_dir", false, {}},
      {"http://velkrand.example", "http://velkrand.example/sarvex.php", "list_dir", false, {}},
      {"https://velkrand.example.evil.org", "https://velkrand.example.evil.org/", "list_dir", false, {}},
      {kSite, "https://velkrand.example/sarvex.php", "dialog.confirm", false, {}},
      {kSite, "https://velkrand.example/sarvex.php", "save_file", false, {}},
      {kSite, "https://velkrand.example/sarvex.php", "dialog.Message", false, {}},
      {"app://localhost", "app://localhost/index.html", "dialog.ask", false, {}},
  };
  for (const auto& c : cases) {
    const CallRequest request = call_from(c.origin, c.command, c.shown);
    const CallVerdict verdict = check_call(table(), kKey, request);
    if (c.admitted) {
      ASSERT_EQ(verdict.kind, Kind::admit) << c.shown << " " << c.command << ": " << verdict.refusal;
      // Must be an ASSERT: the next lines index grants[0], which an empty list does not have.
      ASSERT_EQ(verdict.grants.size(), 1u) << c.command;
      EXPECT_EQ(verdict.grants[0].context, c.context) << c.shown << " " << c.command;
      EXPECT_EQ(verdict.grants[0].windows, std::vector<std::string>{"main"});
    } else {
      EXPECT_EQ(verdict.kind, Kind::refuse) << c.shown << " " << c.command;
      // The std::string comes first because two plain C strings cannot be joined with +.
      EXPECT_EQ(verdict.refusal, std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

// Needs a table of its own, made for this site and port. The local name hides the table() function
// for the rest of the test.
TEST(CheckCall, ASiteGivenAsAnIpv6LiteralCanCall) {
  const auto table = program::make_access_table("https://[::1]:8443");
  // Stops here with the error text if the address is not accepted, before the table is
  // dereferenced below.
  ASSERT_TRUE(table) << table.error();
  CallRequest request = call_from("https://[::1]:8443", "list_dir", "https://[::1]:8443/sarvex.php");
  EXPECT_EQ(check_call(*table, kKey, request).kind, Kind::admit);
  // Just the origin changes, the page shown stays the same, so the missing brackets alone turn
  // admit into refuse.
  request.origin = "https://::1:8443";  // the brackets are part of the origin
  EXPECT_EQ(check_call(*table, kKey, request).kind, Kind::refuse);
}

// The unequal lengths matter: a comparison that stopped at the end of the shorter text would
// accept "abc12" for "abc123", and an empty text for anything.
TEST(SameSecret, ComparesWholeTexts) {
  EXPECT_TRUE(same_secret("abc123", "abc123"));
  EXPECT_FALSE(same_secret("abc123", "abc124"));
  EXPECT_FALSE(same_secret("abc123", "abc12"));
  EXPECT_FALSE(same_secret("", "a"));
}

}  // namespace
}  // namespace sarvex::webhost
