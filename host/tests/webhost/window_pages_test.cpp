// The window's own pages and choices, without a display.
#include "webhost/logic/window_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sarvex::webhost {
namespace {

// An entry counts by its whole language code, up to the "_", "." or "@" that may follow:
// "en_US@euro" is English, "eng" is not. The list's order decides, so "en_GB" ahead of "fr" gives
// English, and French is the answer when no entry fits.
TEST(PageLanguage, FirstFrenchOrEnglishOfTheUsersListElseFrench) {
  struct Case {
    std::vector<std::string_view> languages;
    PageLanguage expected;
  };
  const Case cases[] = {
      {{"fr_FR.UTF-8", "fr_FR", "fr", "C"}, PageLanguage::french},
      {{"en_GB.UTF-8", "en_GB", "en", "C"}, PageLanguage::english},
      {{"en_US@euro"}, PageLanguage::english},
      {{"de_DE.UTF-8", "de", "en_GB", "fr"}, PageLanguage::english},  // the first one it can speak
      {{"de_DE.UTF-8", "de", "C"}, PageLanguage::french},
      {{"C"}, PageLanguage::french},
      {{}, PageLanguage::french},
      {{"eng", "frr"}, PageLanguage::french},  // other languages whose codes begin the same way
  };
  for (const Case& c : cases) {
    // The guard is needed for the empty list, which has no first entry to print.
    EXPECT_EQ(page_language(c.languages), c.expected) << (c.languages.empty() ? "" : c.languages[0]);
  }
}

// The scheme is compared whole and without regard to letter case: "HTTPS:" passes, while "httpsx:"
// and a bare "https" without its colon do not. Refusal is the default, so a scheme has to be
// allowed by name to leave the window.
TEST(NewWindowTarget, WebAddressesToTheBrowserMailToItsHandlerNothingElse) {
  struct Case {
    const char* uri;
    NewWindowTarget expected;
  };
  const Case cases[] = {
      {"https://velkrand.example/aide", NewWindowTarget::browser},
      {"http://example.org/", NewWindowTarget::browser},
      {"HTTPS://EXAMPLE.ORG/", NewWindowTarget::browser},
      {"mailto:aide@velkrand.example", NewWindowTarget::mail},
      {"MailTo:aide@velkrand.example", NewWindowTarget::mail},
      {"file:///etc/passwd", NewWindowTarget::refused},
      {"javascript:alert(1)", NewWindowTarget::refused},
      {"data:text/html,x", NewWindowTarget::refused},
      {"app://localhost/index.html", NewWindowTarget::refused},
      {"about:blank", NewWindowTarget::refused},
      {"ftp://example.org/", NewWindowTarget::refused},
      {"https", NewWindowTarget::refused},
      {"", NewWindowTarget::refused},
      {"httpsx://example.org/", NewWindowTarget::refused},
      {"smb://server/share", NewWindowTarget::refused},
  };
  for (const Case& c : cases) EXPECT_EQ(new_window_target(c.uri), c.expected) << c.uri;
}

// What a page or a server controls (the address, the engine's message quoting it) stays text.
TEST(OwnPages, AddressSiteAndDetailCannotBecomeMarkup) {
  // The address holds both kinds of quotes, angle brackets and an ampersand. On the button its
  // first double quote is escaped twice, in this order: a backslash for the JavaScript string,
  // then &quot; for the attribute around it.
  const std::string address = R"(https://x.example/"><script>alert(1)</script>?a='b'&c)";
  const std::string page =
      failed_load_page(PageLanguage::french, address, "<b>x</b>", LoadFailure::other, "<img src=x onerror=y>");
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<b>x"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  // A page that left the site name out would pass the three checks above, so the escaped text has
  // to be found too.
  EXPECT_NE(page.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
  // The address reaches the button as a JavaScript string inside an attribute.
  EXPECT_NE(page.find(R"(onclick="location.replace(&quot;https://x.example/\&quot;&gt;&lt;script&gt;)"),
            std::string::npos)
      << page;
  // The page for a stopped engine process takes the same address and site, so it needs the same
  // escaping.
  const std::string stopped = stopped_page(PageLanguage::english, address, "<i>");
  EXPECT_EQ(stopped.find("<script>"), std::string::npos);
  EXPECT_EQ(stopped.find("<i>"), std::string::npos);
}

TEST(OwnPages, SpeakTheUsersLanguageAndNameNoProgram) {
  const std::string fr = failed_load_page(PageLanguage::french, "https://a.example/", "a.example",
                                          LoadFailure::address_not_found, "");
  EXPECT_NE(fr.find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(fr.find(">Réessayer</button>"), std::string::npos);
  EXPECT_NE(fr.find("Le site <strong>a.example</strong> n’a pas pu être joint."), std::string::npos);
  EXPECT_NE(fr.find("Son adresse est introuvable"), std::string::npos);
  EXPECT_EQ(fr.find("class=\"detail\""), std::string::npos);  // no empty detail line
  // The failure kind chooses the explaining sentence: refused gives the one checked below, where
  // address_not_found gave the French one above.
  const std::string en =
      failed_load_page(PageLanguage::english, "https://a.example/", "a.example", LoadFailure::refused, "refused");
  EXPECT_NE(en.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(en.find(">Try again</button>"), std::string::npos);
  EXPECT_NE(en.find("The site refused the connection"), std::string::npos);
  EXPECT_NE(stopped_page(PageLanguage::french, "https://a.example/", "a.example").find(">Recharger la page</button>"),
            std::string::npos);
  // The third page has an empty site and about:blank as its address, so no name could come from
  // the arguments.
  for (const std::string& page : {fr, en, stopped_page(PageLanguage::english, "about:blank", "")}) {
    EXPECT_EQ(page.find("Sarvex"), std::string::npos);
    EXPECT_EQ(page.find("Velkrand"), std::string::npos);
  }
}

}  // namespace
}  // namespace sarvex::webhost
