// The dialog service on Win32: the system's COM file dialogs (IFileOpenDialog, IFileSaveDialog).
// Each dialog is shown on the calling thread, which initialises COM for itself and runs the
// dialog's modal loop until the user closes it; called from a worker, nothing else waits.
#include "platform/dialogs.h"

#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include "platform/win32/com.h"
#include "text/utf.h"

namespace sarvex::platform {
namespace {

enum class FileKind { open, save, folder };

std::wstring wide(std::string_view utf8) {
  const std::u16string text = text::utf8_to_utf16(utf8);
  return std::wstring(text.begin(), text.end());
}

// COM for this thread, for as long as the dialog lives. A thread already in another apartment
// keeps it: the dialog still works there, and that apartment is not ours to end.
struct ComScope {
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ComScope() = default;
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
  bool usable() const { return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE; }
};

// The filters as the dialog takes them: names and ";"-joined patterns, kept alive while it shows.
struct FileTypes {
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  std::vector<COMDLG_FILTERSPEC> specs;
};

FileTypes file_types(const std::vector<FileFilter>& filters) {
  FileTypes types;
  for (const FileFilter& filter : filters) {
    std::string joined;
    for (const std::string& pattern : filter_patterns(filter)) joined += (joined.empty() ? "" : ";") + pattern;
    types.names.push_back(wide(filter.name));
    types.patterns.push_back(wide(joined));
  }
  for (std::size_t i = 0; i < types.names.size(); ++i)
    types.specs.push_back(COMDLG_FILTERSPEC{types.names[i].c_str(), types.patterns[i].c_str()});
  return types;
}

// Sets the dialog up from the request. A failing setter leaves that part at the system's
// default; the dialog is still worth showing.
void prepare(IFileDialog& dialog, const DialogRequest& request, FileKind kind, const FileTypes& types) {
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
  if (kind == FileKind::open) options |= FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
  if (kind == FileKind::save) options |= FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST;
  if (kind == FileKind::folder) options |= FOS_PICKFOLDERS | FOS_PATHMUSTEXIST;
  dialog.SetOptions(options);
  dialog.SetTitle(wide(request.title).c_str());
  if (kind != FileKind::folder && !types.specs.empty()) {
    dialog.SetFileTypes(static_cast<UINT>(types.specs.size()), types.specs.data());
    dialog.SetFileTypeIndex(1);  // one-based: the first filter
    if (const auto extension = default_extension(request)) dialog.SetDefaultExtension(wide(*extension).c_str());
  }
  if (kind == FileKind::save && request.suggested_name) dialog.SetFileName(wide(*request.suggested_name).c_str());
  if (request.starting_folder) {
    com::Ref<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(wide(*request.starting_folder).c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(folder.receive())))) {
      dialog.SetFolder(folder.get());
    }
  }
}

// The chosen item's file-system path; nothing for a place without one.
std::optional<std::string> file_system_path(IShellItem& item) {
  PWSTR path = nullptr;
  if (FAILED(item.GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
  std::string text = text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(path)));
  CoTaskMemFree(path);
  return text;
}

std::optional<std::string> show_file_dialog(DialogOwner owner, const DialogRequest& request, FileKind kind) {
  ComScope com;
  if (!com.usable()) return std::nullopt;
  com::Ref<IFileDialog> dialog;
  const HRESULT created =
      kind == FileKind::save
          ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                             reinterpret_cast<void**>(dialog.receive()))
          : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                             reinterpret_cast<void**>(dialog.receive()));
  if (FAILED(created) || !dialog) return std::nullopt;  // no display, no shell: it cannot be shown
  const FileTypes types = file_types(request.filters);
  prepare(*dialog, request, kind, types);
  const auto parent = static_cast<HWND>(dialog_parent(owner, request.modal_to_main_window));
  if (FAILED(dialog->Show(parent))) return std::nullopt;  // cancelled, or it failed to show
  com::Ref<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.receive())) || !chosen) return std::nullopt;
  return file_system_path(*chosen);
}

std::optional<std::string> open_file(DialogOwner owner, const DialogRequest& request) {
  return show_file_dialog(owner, request, FileKind::open);
}
std::optional<std::string> save_file(DialogOwner owner, const DialogRequest& request) {
  return show_file_dialog(owner, request, FileKind::save);
}
std::optional<std::string> pick_folder(DialogOwner owner, const DialogRequest& request) {
  return show_file_dialog(owner, request, FileKind::folder);
}

void show_message(DialogOwner owner, const MessageRequest& request) {
  static constexpr UINT kIcons[] = {MB_ICONINFORMATION, MB_ICONWARNING, MB_ICONERROR};
  MessageBoxW(static_cast<HWND>(dialog_parent(owner, request.modal_to_main_window)), wide(request.text).c_str(), wide(request.title).c_str(),
              MB_OK | kIcons[static_cast<std::size_t>(request.kind)]);
}

constexpr DialogService kWin32Dialogs{open_file, save_file, pick_folder, show_message};

}  // namespace

const DialogService& system_dialog_service() { return kWin32Dialogs; }

}  // namespace sarvex::platform
