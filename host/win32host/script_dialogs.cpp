#include "win32host/script_dialogs.h"

#include <memory>
#include <string_view>
#include <vector>

#include "win32host/deferral.h"
#include "win32host/engine_strings.h"
#include "win32host/window.h"

namespace sarvex::win32host {

namespace wv = webview2;

namespace {

// What the box asks and what the user answered.
struct Question {
  wv::ScriptDialogKind kind = wv::kDialogAlert;
  std::wstring title, message, text;  // `text`: the prompt's, the page's default at first
};

// --- the prompt: a dialog box of its own, from a template built in memory ------------------------

constexpr WORD kTextBox = 100;
constexpr WORD kButtonClass = 0x0080, kEditClass = 0x0081, kStaticClass = 0x0082;

// A dialog template: its header, then each control, every part on a DWORD boundary.
class DialogTemplate {
 public:
  DialogTemplate(std::wstring_view title, short width, short height, WORD controls) {
    add_dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT);
    add_dword(0);
    words_.push_back(controls);
    add_box(0, 0, width, height);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard dialog class
    add_text(title);
    words_.push_back(9);  // the font's size in points, and its name
    add_text(L"MS Shell Dlg");
  }

  void add_control(DWORD style, short x, short y, short width, short height, WORD id, WORD control_class,
                   std::wstring_view text) {
    if (words_.size() % 2) words_.push_back(0);
    add_dword(style | WS_CHILD | WS_VISIBLE);
    add_dword(0);
    add_box(x, y, width, height);
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(control_class);
    add_text(text);
    words_.push_back(0);  // no creation data
  }

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void add_dword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void add_box(short x, short y, short width, short height) {
    for (const short value : {x, y, width, height}) words_.push_back(static_cast<WORD>(value));
  }
  void add_text(std::wstring_view text) {
    words_.insert(words_.end(), text.begin(), text.end());
    words_.push_back(0);
  }

  std::vector<WORD> words_;  // the allocation is aligned beyond a DWORD
};

INT_PTR CALLBACK prompt_procedure(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* question = reinterpret_cast<Question*>(GetWindowLongPtrW(box, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(box, DWLP_USER, lparam);
      question = reinterpret_cast<Question*>(lparam);
      const HWND text_box = GetDlgItem(box, kTextBox);
      SetWindowTextW(text_box, question->text.c_str());
      SendMessageW(text_box, EM_SETSEL, 0, -1);
      SetFocus(text_box);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        const HWND text_box = GetDlgItem(box, kTextBox);
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(text_box)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(text_box, text.data(), static_cast<int>(text.size()))));
        question->text = std::move(text);
        EndDialog(box, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(box, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

bool ask_prompt(HWND owner, Question& question) {
  DialogTemplate dialog(question.title, 260, 96, 4);
  dialog.add_control(SS_LEFT | SS_NOPREFIX, 8, 8, 244, 40, 0xFFFF, kStaticClass, question.message);
  dialog.add_control(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 52, 244, 14, kTextBox, kEditClass, L"");
  dialog.add_control(BS_DEFPUSHBUTTON | WS_TABSTOP, 146, 74, 50, 14, IDOK, kButtonClass, L"OK");
  dialog.add_control(BS_PUSHBUTTON | WS_TABSTOP, 202, 74, 50, 14, IDCANCEL, kButtonClass, L"Annuler");
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), owner, prompt_procedure,
                                 reinterpret_cast<LPARAM>(&question)) == IDOK;
}

// The box for the question's kind; true when the user accepted it (OK).
bool ask(HWND owner, Question& question) {
  if (question.kind == wv::kDialogPrompt) return ask_prompt(owner, question);
  const UINT buttons = question.kind == wv::kDialogConfirm ? MB_OKCANCEL | MB_ICONQUESTION : MB_OK;
  return MessageBoxW(owner, question.message.c_str(), question.title.c_str(), buttons) == IDOK;
}

}  // namespace

HRESULT answer_script_dialog(HWND owner, wv::ICoreWebView2ScriptDialogOpeningEventArgs* args, const std::string& site) {
  using Args = wv::ICoreWebView2ScriptDialogOpeningEventArgs;
  Question question;
  args->get_Kind(&question.kind);
  if (question.kind != wv::kDialogAlert && question.kind != wv::kDialogConfirm && question.kind != wv::kDialogPrompt) {
    return S_OK;  // a kind this program does not know: left unanswered, as dismissed
  }
  question.title = wide(site);
  question.message = wide(engine_string(args, &Args::get_Message));
  if (question.kind == wv::kDialogPrompt) question.text = wide(engine_string(args, &Args::get_DefaultText));
  // Held until the user answers; completed whatever happens to the task.
  const auto pending = Deferred<Args>::take(args);
  if (!pending) return S_OK;
  post_task(owner, [owner, pending, question = std::move(question)]() mutable {
    if (!ask(owner, question)) return;
    if (question.kind == wv::kDialogPrompt) pending->args()->put_ResultText(question.text.c_str());
    pending->args()->Accept();
  });
  return S_OK;
}

}  // namespace sarvex::win32host
