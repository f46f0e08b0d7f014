#include "webhost/logic/window_pages.h"

#include <algorithm>

#include "bridge/json.h"

namespace sarvex::webhost {
namespace {

// "fr_FR.UTF-8@euro" -> "fr"
std::string_view language_part(std::string_view name) {
  // With none of the three separators find_first_of gives npos, and substr then returns the whole
  // name: "en" stays "en".
  return name.substr(0, name.find_first_of("_.@"));
}

// The site's name goes between site_lead and site_tail, so these carry their own spaces and each
// language can place the name where its sentence needs it.
struct FailedLoadTexts {
  std::string_view lang, title, heading, site_lead, site_tail, retry, automatic;
};

// Rows follow PageLanguage: french is 0, english is 1. A new language needs a row here, in
// kReasons and in kStopped, at the same index.
constexpr FailedLoadTexts kFailedLoad[] = {
    {"fr", "Page inaccessible", "Impossible d’afficher la page", "Le site ", " n’a pas pu être joint.", "Réessayer",
     "La page réessaiera de se charger d’elle-même, de moins en moins souvent tant que le site ne répond pas."},
    {"en", "Page not available", "This page cannot be shown", "The site ", " could not be reached.", "Try again",
     "The page will try to load again by itself, less and less often while the site does not answer."},
};

// The row is the PageLanguage and the column the LoadFailure, both by value: english (1) with
// timed_out (2) gives "The site did not answer in time." Reordering or extending either enum means
// changing this table with it.
constexpr std::string_view kReasons[][6] = {
    // address_not_found, refused, timed_out, network_down, secure_connection, other
    {"Son adresse est introuvable : vérifiez la connexion au réseau ou l’orthographe de l’adresse.",
     "Le site a refusé la connexion : il est peut-être arrêté ou en maintenance.",
     "Le site n’a pas répondu à temps.",
     "L’ordinateur n’est pas connecté au réseau.",
     "Une connexion sécurisée avec le site n’a pas pu être établie.",
     "La page n’a pas pu être chargée."},
    {"Its address cannot be found: check the network connection or the spelling of the address.",
     "The site refused the connection: it may be down or under maintenance.",
     "The site did not answer in time.",
     "The computer is not connected to the network.",
     "A secure connection with the site could not be established.",
     "The page could not be loaded."},
};

constexpr std::string_view kStoppedLanguages[] = {"fr", "en"};
constexpr StoppedPageTexts kStopped[] = {
    {"Page arrêtée", "La page s’est arrêtée",
     "Le contenu de la page a cessé de fonctionner. Les modifications qui n’avaient pas été enregistrées sont "
     "peut-être perdues.",
     "Recharger la page"},
    {"Page stopped", "The page stopped",
     "The content of the page stopped working. Changes that had not been saved may be lost.", "Reload the page"},
};

// One look for both pages: a centred column on the system's colours, light or dark.
constexpr std::string_view kStyle = R"(<style>
:root { color-scheme: light dark; }
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
       font: 15px/1.5 system-ui, sans-serif; background: Canvas; color: CanvasText; }
main { max-width: 34em; padding: 2em; }
h1 { font-size: 1.6em; font-weight: 600; margin: 0 0 0.6em; }
strong { font-weight: 600; }
p { margin: 0 0 0.8em; }
.detail { font-size: 0.85em; opacity: 0.65; }
button { margin-top: 0.8em; font: inherit; padding: 0.45em 1.4em; border: 0; border-radius: 6px;
         background: #1a5fb4; color: #fff; cursor: pointer; }
button:hover { background: #1c71d8; }
</style>)";

// Nothing is escaped here: the body is markup already, and whoever builds it escapes the outside
// text it holds.
std::string page(std::string_view lang, std::string_view title, std::string_view body) {
  std::string html = "<!DOCTYPE html><html lang=\"";
  html.append(lang).append("\"><head><meta charset=\"utf-8\"><title>");
  html.append(title).append("</title>").append(kStyle).append("</head><body><main>");
  html.append(body).append("</main></body></html>");
  return html;
}

// Loads `address` again in place of the page shown.
std::string reload_button(std::string_view label, std::string_view address) {
  // The address is encoded twice, for two readers. json_string makes it a quoted script string;
  // escape_html then makes the whole statement fit the onclick attribute, its double quotes
  // becoming &quot;. The browser undoes the second step before it runs the script. With the steps
  // swapped or one left out, a quote in the address could end the string or the attribute early.
  const std::string load = "location.replace(" + json_string(address) + ")";
  return "<button id=\"reload\" type=\"button\" autofocus onclick=\"" + escape_html(load) + "\">" +
         escape_html(label) + "</button>";
}

}  // namespace

PageLanguage page_language(std::span<const std::string_view> languages) {
  for (std::string_view name : languages) {
    // The comparison is exact and in lower case, and other languages are passed over: "de_DE" then
    // "en_GB.UTF-8" gives english.
    const std::string_view language = language_part(name);
    if (language == "fr") return PageLanguage::french;
    if (language == "en") return PageLanguage::english;
  }
  return PageLanguage::french;
}

// Goes through the input once, so the "&" of an entity it has just written is not escaped again.
// Both kinds of quote are covered, which lets the result stand in an attribute quoted either way.
// Other bytes, UTF-8 sequences included, are copied unchanged.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string failed_load_page(PageLanguage language, std::string_view address, std::string_view site,
                             LoadFailure reason, std::string_view detail) {
  const auto index = static_cast<std::size_t>(language);
  const FailedLoadTexts& t = kFailedLoad[index];
  std::string body = "<h1>";
  body.append(t.heading).append("</h1><p id=\"site\">").append(t.site_lead);
  body.append("<strong>").append(escape_html(site)).append("</strong>").append(t.site_tail);
  body.append("</p><p id=\"reason\">").append(kReasons[index][static_cast<std::size_t>(reason)]);
  body.append("</p>");
  body.append("<p id=\"retry\">").append(t.automatic).append("</p>");
  // An empty detail leaves out its whole paragraph, not just the text.
  if (!detail.empty()) body.append("<p class=\"detail\" id=\"detail\">").append(escape_html(detail)).append("</p>");
  body.append(reload_button(t.retry, address));
  return page(t.lang, t.title, body);
}

const StoppedPageTexts& stopped_page_texts(PageLanguage language) { return kStopped[static_cast<std::size_t>(language)]; }

std::string stopped_page(PageLanguage language, std::string_view address, std::string_view site) {
  const StoppedPageTexts& t = stopped_page_texts(language);
  std::string body = "<h1>";
  body.append(t.heading).append("</h1>");
  if (!site.empty()) body.append("<p id=\"site\"><strong>").append(escape_html(site)).append("</strong></p>");
  body.append("<p id=\"reason\">").append(t.explanation).append("</p>").append(reload_button(t.reload, address));
  return page(kStoppedLanguages[static_cast<std::size_t>(language)], t.title, body);
}

// Only the text before the first colon decides, and what is not listed is refused: "mailto:x" goes
// to mail, while "file:x", ":x" and an address without a colon are refused.
NewWindowTarget new_window_target(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return NewWindowTarget::refused;
  std::string scheme(uri.substr(0, colon));
  // Schemes are case-insensitive, so "HTTPS" must match "https". Adding 32 turns an ASCII capital
  // into its small letter ('A' 65 to 'a' 97), whatever the locale.
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  if (scheme == "http" || scheme == "https") return NewWindowTarget::browser;
  if (scheme == "mailto") return NewWindowTarget::mail;
  return NewWindowTarget::refused;
}

}  // namespace sarvex::webhost
