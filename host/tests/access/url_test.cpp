// The URL parser against canonical forms that the WHATWG URL standard gives, and the URL-pattern
// and label-glob matchers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "access/glob.h"
#include "access/url.h"
#include "access/url_pattern.h"

namespace sarvex::access {
namespace {

struct HrefCase {
  const char* input;
  std::optional<std::string> href;  // none: the parser returns failure
};

TEST(Url, ParsesToTheStandardsCanonicalForm) {
  const HrefCase cases[] = {
      {"https://velkrand.example/sarvex.php", "https://velkrand.example/sarvex.php"},
      {"https://velkrand.example", "https://velkrand.example/"},
      {"HTTPS://VELKRAND.EXAMPLE/Sarvex.php", "https://velkrand.example/Sarvex.php"},
      // Ports: the default one disappears, leading zeros too; out of range fails.
      {"https://velkrand.example:443/", "https://velkrand.example/"},
      {"https://velkrand.example:0443/", "https://velkrand.example/"},
      {"https://velkrand.example:/", "https://velkrand.example/"},
      {"https://velkrand.example:8443/", "https://velkrand.example:8443/"},
      {"http://velkrand.example:80/x", "http://velkrand.example/x"},
      {"http://velkrand.example:443/x", "http://velkrand.example:443/x"},
      {"https://velkrand.example:65536/", std::nullopt},
      {"https://velkrand.example:44a/", std::nullopt},
      // The trailing dot stays part of the host.
      {"https://velkrand.example./", "https://velkrand.example./"},
      // Encoded and full-width dots, full-width letters.
      {"https://velkrand%2Eexample/", "https://velkrand.example/"},
      {"https://velkrand\xE3\x80\x82" "example/", "https://velkrand.example/"},    // U+3002
      {"https://velkrand\xEF\xBC\x8E" "example/", "https://velkrand.example/"},    // U+FF0E
      {"https://velkrand\xEF\xBD\xA1" "example/", "https://velkrand.example/"},    // U+FF61
      {"https://\xEF\xBC\xB6\xEF\xBD\x85lkrand.example/", "https://velkrand.example/"},  // U+FF36 U+FF45
      {"https://velkrand%252Eexample/", std::nullopt},  // decodes to "%2E": "%" is forbidden
      {"https://velkrand.example%2F.evil.org/", std::nullopt},
      {"https://velkrand.example%3A443/", std::nullopt},
      {"https://velkrand%00.example/", std::nullopt},
      {"https://velk rand.example/", std::nullopt},
      {"https://velkrand<.example/", std::nullopt},
      {"https://velkrand%ff.example/", std::nullopt},
      {"https://xn--bcher-kva.example/", "https://xn--bcher-kva.example/"},
      {"https://XN--BCHER-KVA.example/", "https://xn--bcher-kva.example/"},
      {"https://xn--velkrnd-6fg.example/", "https://xn--velkrnd-6fg.example/"},
      {"https://xn--/", std::nullopt},
      {"https://xn--a.example/", std::nullopt},  // decodes to U+0080
      {"https://xn--velkrand-.example/", std::nullopt},  // all ASCII once decoded
      // Non-ASCII domains that need IDNA tables are refused on purpose (see url.h).
      {"https://b\xC3\xBC" "cher.example/", std::nullopt},
      // User information: split at the last "@".
      {"https://user:pw@velkrand.example/", "https://user:pw@velkrand.example/"},
      {"https://velkrand.example@evil.org/", "https://velkrand.example@evil.org/"},
      {"https://velkrand.example:443@evil.org/", "https://velkrand.example:443@evil.org/"},
      {"https://a@b@velkrand.example/", "https://a%40b@velkrand.example/"},
      {"https://@velkrand.example/", "https://velkrand.example/"},
      {"https://user@/", std::nullopt},
      // Backslashes are slashes in special URLs.
      {"https://evil.org\\@velkrand.example/", "https://evil.org/@velkrand.example/"},
      {"https:\\\\velkrand.example\\a\\b", "https://velkrand.example/a/b"},
      {"https://velkrand.example\\evil.org", "https://velkrand.example/evil.org"},
      {"https:velkrand.example/x", "https://velkrand.example/x"},
      {"https:///velkrand.example/x", "https://velkrand.example/x"},
      {"https://velkrand.example#@evil.org", "https://velkrand.example/#@evil.org"},
      {"https://", std::nullopt},
      // White space and controls.
      {" \t\x01https://velk\nrand.exa\tmple/\r\n \x1F", "https://velkrand.example/"},
      {"https://velkrand.example/a b?q r\"'#f g`", "https://velkrand.example/a%20b?q%20r%22%27#f%20g%60"},
      {"https://velkrand.example/\xC3\xA9t\xC3\xA9", "https://velkrand.example/%C3%A9t%C3%A9"},
      // Dot segments, plain and encoded.
      {"https://velkrand.example/a/./b/../c/%2e%2E/d", "https://velkrand.example/a/d"},
      {"https://velkrand.example/a/..", "https://velkrand.example/"},
      {"https://velkrand.example/../../x", "https://velkrand.example/x"},
      // IPv4 number forms.
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://0177.0.0.1/", "https://127.0.0.1/"},
      {"https://2130706433/", "https://127.0.0.1/"},
      {"https://127.1/", "https://127.0.0.1/"},
      {"https://127.0.0.1./", "https://127.0.0.1/"},
      {"https://0x/", "https://0.0.0.0/"},
      {"https://1.2.3.4.5/", std::nullopt},
      {"https://256.0.0.1/", std::nullopt},
      {"https://1.256/", "https://1.0.1.0/"},
      {"https://0x100000000/", std::nullopt},
      {"https://09.1/", std::nullopt},
      {"https://velkrand.0x1g/", "https://velkrand.0x1g/"},
      {"https://velkrand.123/", std::nullopt},
      // IPv6.
      {"https://[0:0:0:0:0:0:0:1]/", "https://[::1]/"},
      {"https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/"},
      {"https://[::ffff:192.168.0.1]:443/", "https://[::ffff:c0a8:1]/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"https://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
      {"https://[::1/", std::nullopt},
      {"https://[::1::]/", std::nullopt},
      // Non-special schemes.
      {"blob:https://velkrand.example/0c4f", "blob:https://velkrand.example/0c4f"},
      {"data:text/html,<p>x</p>", "data:text/html,<p>x</p>"},
      {"about:blank", "about:blank"},
      {"sc://H%41/p?a'b", "sc://H%41/p?a'b"},
      {"sc://a b/", std::nullopt},
      {"sc:/a/..//b", "sc:/.//b"},
      // file URLs.
      {"file:///C:/x/../../y", "file:///C:/y"},
      {"file://localhost/etc/hosts", "file:///etc/hosts"},
      {"file://C|/x", "file:///C:/x"},
      {"file:c:\\x", "file:///c:/x"},
      {"FILE://Server/Share", "file://server/Share"},
      // Not absolute URLs.
      {"/sarvex.php", std::nullopt},
      {"velkrand.example/x", std::nullopt},
      {"", std::nullopt},
      {"1https://velkrand.example/", std::nullopt},
  };
  for (const HrefCase& c : cases) {
    const auto url = parse_url(c.input);
    if (!c.href) {
      EXPECT_FALSE(url.has_value()) << c.input << " parsed as " << href(*url);
    } else if (!url) {
      ADD_FAILURE() << c.input << " failed to parse";
    } else {
      EXPECT_EQ(href(*url), *c.href) << c.input;
    }
  }
}

TEST(Url, SplitsComponents) {
  const auto url = parse_url("https://u:p@Velkrand.example:8443/a/b?q=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "velkrand.example");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(pathname(*url), "/a/b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "top");

  const auto blob = parse_url("blob:https://velkrand.example/0c4f");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->scheme, "blob");
  EXPECT_FALSE(blob->host.has_value());
  EXPECT_TRUE(blob->opaque_path);
  EXPECT_EQ(pathname(*blob), "https://velkrand.example/0c4f");
}

TEST(UrlPattern, MadeFromTheSiteString) {
  const auto pattern = make_url_pattern("https://VELKRAND.example:443/*");
  ASSERT_TRUE(pattern) << pattern.error();
  EXPECT_EQ(pattern->protocol, "https");
  EXPECT_EQ(pattern->hostname, "velkrand.example");
  EXPECT_EQ(pattern->port, "");
  EXPECT_EQ(pattern->pathname, "/*");
  EXPECT_EQ(pattern->username, "*");
  EXPECT_EQ(pattern->password, "*");
  EXPECT_EQ(pattern->search, "*");
  EXPECT_EQ(pattern->hash, "*");

  const auto local_site = make_url_pattern("https://127.0.0.1:47613/*");
  ASSERT_TRUE(local_site) << local_site.error();
  EXPECT_EQ(local_site->port, "47613");
  EXPECT_TRUE(url_matches(*local_site, "https://127.0.0.1:47613/sarvex.php"));
  EXPECT_TRUE(url_matches(*local_site, "https://0x7f.0.0.1:47613/"));
  EXPECT_FALSE(url_matches(*local_site, "https://127.0.0.1/"));

  const auto exact = make_url_pattern("https://velkrand.example/sarvex.php?*#*");
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_TRUE(url_matches(*exact, "https://velkrand.example/sarvex.php?a#b"));
  EXPECT_FALSE(url_matches(*exact, "https://velkrand.example/sarvex.phpx"));
}

TEST(UrlPattern, RefusesWhatItDoesNotSupport) {
  for (const char* text : {"velkrand.example/*", "://velkrand.example/*", "https:///*", "https://u@velkrand.example/*",
                           "https://velkrand.example:99999/*", "https://velkrand.example:x/*",
                           "https://velkrand.example/(.*)", "https://velkrand.example/:name",
                           "https://velkrand.example/{a}?", "https://velk rand.example/*", "https://velkrand.example/a\\"}) {
    EXPECT_FALSE(make_url_pattern(text).has_value()) << text;
  }
}

TEST(UrlPattern, ComponentWildcardsAndLiterals) {
  struct Case {
    const char* pattern;
    const char* value;
    bool matches;
  };
  const Case cases[] = {
      {"*", "", true},          {"*", "anything/at?all", true}, {"/*", "/", true},
      {"/*", "", false},        {"/*", "x/", false},            {"a*c", "abc", true},
      {"a*c", "ac", true},      {"a*c", "ab", false},           {"a*c", "abcabd", false},
      {"*a*a", "aaa", true},    {"\\*", "*", true},             {"\\*", "a", false},
      {"https", "https", true}, {"https", "http", false},       {"https", "HTTPS", false},
      {"", "", true},           {"", "443", false},
  };
  for (const Case& c : cases) EXPECT_EQ(component_matches(c.pattern, c.value), c.matches) << c.pattern << " ~ " << c.value;
}

TEST(Glob, LabelPatterns) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},       {"main", "Main", false},        {"main", "main2", false},
      {"main", "mai", false},       {"m*", "main", true},           {"*", "", true},
      {"*n", "main", true},         {"*x", "main", false},          {"?ain", "main", true},
      {"?ain", "ain", false},       {"[mn]ain", "nain", true},      {"[mn]ain", "rain", false},
      {"[!m]ain", "main", false},   {"[!m]ain", "rain", true},      {"win-[0-9]", "win-5", true},
      {"win-[0-9]", "win-a", false}, {"a\\*", "a*", true},          {"a\\*", "ab", false},
      {"*a*b", "xxaxxb", true},     {"*a*b", "xxaxxbc", false},     {"[", "[", true},
      {"[]]", "]", true},           {"[a-]", "-", true},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_matches(c.pattern, c.label), c.matches) << c.pattern << " ~ " << c.label;
}

TEST(OriginOf, SchemeHostAndNonDefaultPortAsTheEngineSendsThem) {
  const struct {
    const char* url;
    const char* origin;  // nullptr: opaque
  } cases[] = {
      {"https://velkrand.example/sarvex.php", "https://velkrand.example"},
      {"https://velkrand.example:443/x?y#z", "https://velkrand.example"},
      {"https://127.0.0.1:47613/sarvex.php", "https://127.0.0.1:47613"},
      {"HTTPS://Velkrand.Example/", "https://velkrand.example"},
      {"http://velkrand.example:80/", "http://velkrand.example"},
      {"http://velkrand.example:443/", "http://velkrand.example:443"},
      {"app://localhost/index.html", "app://localhost"},
      // Addresses that a stricter URI parser refuses while the engine shows them as they are.
      {"https://velkrand.example/sarvex.php?q=100%", "https://velkrand.example"},
      {"https://velkrand.example/?q=%zz", "https://velkrand.example"},
      {"https://velkrand.example/?q=%FF", "https://velkrand.example"},
      {"https://velkrand.example/#%", "https://velkrand.example"},
      {"https://velkrand.example/a b|c", "https://velkrand.example"},
      // IPv6 literals keep their brackets.
      {"https://[::1]:8443/sarvex.php", "https://[::1]:8443"},
      {"https://[0:0:0:0:0:0:0:1]/", "https://[::1]"},
      {"about:blank", nullptr},
      {"data:text/html,x", nullptr},
      {"file:///etc/passwd", nullptr},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    const auto origin = origin_of(*url);
    if (c.origin) {
      EXPECT_EQ(origin, std::optional<std::string>(c.origin)) << c.url;
    } else {
      EXPECT_FALSE(origin.has_value()) << c.url << " gave " << origin.value_or("");
    }
  }
}

}  // namespace
}  // namespace sarvex::access
