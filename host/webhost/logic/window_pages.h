// What the window shows and asks by itself, without GTK or WebKit: the webview's own pages for a
// failed navigation and for a page whose process stopped, in the user's language; where a page's
// request for a new window may go; the texts of the leave-page confirmation.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sarvex::webhost {

enum class PageLanguage { french, english };

// The language of the webview's own pages: the first of `languages` (the user's, most wanted
// first, as GLib lists them from LANGUAGE, LC_ALL, LC_MESSAGES and LANG) that is French or
// English; French when none is.
PageLanguage page_language(std::span<const std::string_view> languages);

// Why a navigation failed, in the words a user understands.
enum class LoadFailure { address_not_found, refused, timed_out, network_down, secure_connection, other };

// The page shown in place of `address`, which could not be loaded: the site's name, the reason,
// that the page tries again by itself (load_retry.h), the engine's own message as a detail, and a
// "Réessayer" / "Try again" button that loads `address` again. `site` and `detail` are plain text.
std::string failed_load_page(PageLanguage language, std::string_view address, std::string_view site,
                             LoadFailure reason, std::string_view detail);

// The page shown when the process of the page at `address` stopped, with a button that loads it
// again.
std::string stopped_page(PageLanguage language, std::string_view address, std::string_view site);

// The stopped page's texts, for a host that shows that page without a webview (the engine itself
// is gone): its title, its heading, what happened, and its button's label.
struct StoppedPageTexts {
  std::string_view title, heading, explanation, reload;
};
const StoppedPageTexts& stopped_page_texts(PageLanguage language);

// Where a page's request for a new window goes: the user's browser, the desktop's mail handler,
// or nowhere.
enum class NewWindowTarget { browser, mail, refused };
NewWindowTarget new_window_target(std::string_view uri);

// Text for HTML element content and attribute values.
std::string escape_html(std::string_view text);

// The confirmation asked when a page with unsaved work is about to be left (closing the window,
// reloading, going back).
inline constexpr std::string_view kLeaveQuestion = "Quitter sans enregistrer ?";
inline constexpr std::string_view kLeaveExplanation = "Les modifications non enregistrées seront perdues.";
inline constexpr std::string_view kLeaveConfirm = "Quitter";
inline constexpr std::string_view kLeaveCancel = "Annuler";

}  // namespace sarvex::webhost
