// The dialog service: the system's file dialogs and message boxes, shown for a command. Its
// implementations are twins, gtk/dialogs.cpp and win32/dialogs.cpp; what every one of them makes
// of a request is here, decided once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarvex {

// One file-type filter of a file dialog: a display name and extensions without their dot; the
// extension "*" lists every file.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// What a file dialog shows. The operation chosen (open, save, folder) gives its kind.
struct DialogRequest {
  std::string title;
  std::optional<std::string> suggested_name;  // save dialogs: the name box's first text
  std::vector<FileFilter> filters;             // in display order; the first is selected
  std::optional<std::string> starting_folder;  // none: the system's choice
  bool modal_to_main_window = false;           // false: the main window stays usable
};

struct MessageRequest {
  enum class Kind { info, warning, error };
  std::string title;
  std::string text;
  Kind kind = Kind::info;
  bool modal_to_main_window = true;
};

// The main window as the system knows it (a GtkWindow*, an HWND), which a dialog modal to the main
// window is shown over; null when there is none.
using DialogOwner = void*;

// The blocking dialogs. Each shows its dialog through the UI thread's event loop and blocks the
// calling thread until the user closes it; called from a worker thread, the window goes on
// working meanwhile. The answer is the chosen file-system path (UTF-8), or nothing when the user
// cancelled, the dialog could not be shown or the choice has no file-system path.
struct DialogService {
  std::optional<std::string> (*open_file)(DialogOwner owner, const DialogRequest& request) = nullptr;
  std::optional<std::string> (*save_file)(DialogOwner owner, const DialogRequest& request) = nullptr;
  std::optional<std::string> (*pick_folder)(DialogOwner owner, const DialogRequest& request) = nullptr;
  void (*show_message)(DialogOwner owner, const MessageRequest& request) = nullptr;
};

namespace platform {

// The service of the system this program is built for (GTK on Linux, the COM dialogs on Windows).
// Only a build that links one of the two implementations has it.
const DialogService& system_dialog_service();

}  // namespace platform

// What every dialog service makes of a request, whichever system shows it.

// The window a dialog is shown over: `owner` when the request is modal to the main window,
// otherwise none, so that the main window stays usable.
DialogOwner dialog_parent(DialogOwner owner, bool modal_to_main_window);

// The default extension of a save dialog: the first extension of the first filter, unless that
// is "*" or there is no filter. The system appends it to a name typed without an extension while
// the first filter is selected.
std::optional<std::string> default_extension(const DialogRequest& request);

// The name patterns of one filter: "*.ext" for each extension in order, "*" for "*".
std::vector<std::string> filter_patterns(const FileFilter& filter);

// Whether a filter lists a file of this name: one that ends with a dot and one of its extensions,
// in any case (the lower-case forms compared, as list_dir compares them), or any file for "*".
bool filter_lists(const FileFilter& filter, std::string_view name);

// An open dialog's answer for a name typed as `typed`: when the name has no extension and the
// default extension applies, the file with that extension appended, if `is_file` says it is an
// existing file; otherwise the name as typed.
std::string open_dialog_answer(const std::string& typed, const std::optional<std::string>& extension,
                               bool (*is_file)(const std::string& path));

// `name` with "." + `extension` appended when its last path component has no extension of its
// own (no dot after the first character); otherwise nothing.
std::optional<std::string> name_with_extension(std::string_view name, std::string_view extension);

}  // namespace sarvex
