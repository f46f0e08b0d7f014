// Files dragged onto the main window: which navigations the window turns away (those that would
// open a local file in place of the page), and the host's drop target, which turns the system's drag
// calls on a data object into the page's drag events.
#include "win32host/drag_drop.h"

#include <gtest/gtest.h>
#include <shlobj.h>  // DROPFILES

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace sarvex::win32host;
using sarvex::Json;
using sarvex::webhost::DragEvent;

TEST(DragDrop, OnlyFileUrlsAreTurnedAway) {
  for (const char* uri : {"file:///C:/Users/a/tableau.md", "FILE:///C:/x.csv", "File://server/share/x.tsv", "file:"}) {
    EXPECT_TRUE(is_file_navigation(uri)) << uri;
  }
  for (const char* uri : {"https://velkrand.example/sarvex.php", "http://app.localhost/index.html", "about:blank",
                          "https://example.org/file:///x", "filer://x", "fil:", "", "javascript:file:"}) {
    EXPECT_FALSE(is_file_navigation(uri)) << uri;
  }
}

TEST(DragDrop, OnlyFullyQualifiedPathsExactInUtf8AreReported) {
  for (const wchar_t* path : {L"C:\\Users\\a\\tableau.md", L"z:\\tmp\\x", L"\\\\serveur\\partage\\x.csv",
                              L"\\\\?\\C:\\long\\x.md"}) {
    EXPECT_TRUE(is_full_path(path)) << path;
  }
  for (const wchar_t* path : {L"tableau.md", L"\\con", L"C:tableau.md", L"C:", L"\\\\\\x", L"1:\\x", L""}) {
    EXPECT_FALSE(is_full_path(path)) << path;
  }
  EXPECT_EQ(exact_utf8(L"C:\\d\u00e9pos\u00e9 \u2603.md"), "C:\\d\xc3\xa9pos\xc3\xa9 \xe2\x98\x83.md");
  EXPECT_EQ(exact_utf8(L"C:\\\U0001F600.md"), "C:\\\xf0\x9f\x98\x80.md");  // a surrogate pair
  EXPECT_EQ(exact_utf8(L"C:\\\ufffd.md"), "C:\\\xef\xbf\xbd.md");          // a real U+FFFD stays
  for (const std::wstring& path : {std::wstring(L"C:\\a\xd800.md"), std::wstring(L"C:\\a\xdc00"), std::wstring(L"\xdbff")}) {
    EXPECT_EQ(exact_utf8(path), std::nullopt) << "an unpaired surrogate";
  }
}

// A data object as a drag source hands it out: a file list (CF_HDROP) when it has one, and the same
// object may serve several drags, as Wine's does.
class FakeData final : public IDataObject {
 public:
  std::optional<std::vector<std::wstring>> files;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, IID_IDataObject) || IsEqualIID(id, IID_IUnknown)) {
      *out = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }  // on the test's stack

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!files || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    std::wstring names;
    for (const std::wstring& file : *files) names += file + L'\0';
    names += L'\0';
    const HGLOBAL list = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(GlobalLock(list));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(header + 1, names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(list);
    *medium = STGMEDIUM{.tymed = TYMED_HGLOBAL, .hGlobal = list, .pUnkForRelease = nullptr};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return files && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

  std::atomic<ULONG> references{1};
};

// The drop target of no window (positions stay as given), and the events it emitted.
struct Target {
  std::vector<std::pair<std::string, Json>> events;
  sarvex::com::Ref<IDropTarget> target = new_file_drop_target(nullptr, [this](const DragEvent& event) {
    events.emplace_back(std::string(event.name), event.payload);
  });

  DWORD enter(IDataObject* data, LONG x, LONG y, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE) {
    target->DragEnter(data, 0, POINTL{x, y}, &allowed);
    return allowed;
  }
  DWORD over(LONG x, LONG y, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE) {
    target->DragOver(0, POINTL{x, y}, &allowed);
    return allowed;
  }
  DWORD drop(IDataObject* data, LONG x, LONG y, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE) {
    target->Drop(data, 0, POINTL{x, y}, &allowed);
    return allowed;
  }
  std::vector<std::pair<std::string, Json>> taken() { return std::exchange(events, {}); }
};

Json paths_at(std::vector<std::string> paths, int x, int y) {
  return Json{{"paths", paths}, {"position", Json{{"x", x}, {"y", y}}}};
}

Json at(int x, int y) { return Json{{"position", Json{{"x", x}, {"y", y}}}}; }

using Events = std::vector<std::pair<std::string, Json>>;

TEST(FileDropTarget, AFileDragGivesEnterOverLeaveAndAgainEnterThenDropWithTheUsablePaths) {
  FakeData data;
  data.files = std::vector<std::wstring>{L"C:\\Users\\a\\tableau.md", L"C:\\a\xd800.md", L"tableau.md", L"\\con",
                                         L"\\\\serveur\\partage\\b.csv"};
  const std::vector<std::string> usable{"C:\\Users\\a\\tableau.md", "\\\\serveur\\partage\\b.csv"};
  Target t;
  EXPECT_EQ(t.enter(&data, 10, 20), DWORD{DROPEFFECT_COPY}) << "a copy, never the move the source also allows";
  EXPECT_EQ(t.over(30, 40), DWORD{DROPEFFECT_COPY});
  t.target->DragLeave();
  EXPECT_EQ(t.taken(), (Events{{"drag-enter", paths_at(usable, 10, 20)}, {"drag-over", at(30, 40)}, {"drag-leave", nullptr}}));

  // The same drag comes back and is dropped.
  EXPECT_EQ(t.enter(&data, 5, 6), DWORD{DROPEFFECT_COPY});
  EXPECT_EQ(t.drop(&data, 7, 8), DWORD{DROPEFFECT_COPY});
  EXPECT_EQ(t.taken(), (Events{{"drag-enter", paths_at(usable, 5, 6)}, {"drag-drop", paths_at(usable, 7, 8)}}));
}

TEST(FileDropTarget, DragsWithoutUsableFilesAreRefusedAndGiveNoEvent) {
  FakeData no_list, unusable;
  unusable.files = std::vector<std::wstring>{L"\\con", L"C:\\a\xdc00.md"};
  for (FakeData* data : {&no_list, &unusable}) {
    Target t;
    EXPECT_EQ(t.enter(data, 1, 2), DWORD{DROPEFFECT_NONE});
    EXPECT_EQ(t.over(3, 4), DWORD{DROPEFFECT_NONE});
    EXPECT_EQ(t.drop(data, 3, 4), DWORD{DROPEFFECT_NONE});
    EXPECT_TRUE(t.taken().empty());
  }
  // A source that allows only a move: the files are reported, but nothing is taken from it.
  FakeData moved;
  moved.files = std::vector<std::wstring>{L"C:\\x.md"};
  Target t;
  EXPECT_EQ(t.enter(&moved, 1, 2, DROPEFFECT_MOVE), DWORD{DROPEFFECT_NONE});
  EXPECT_EQ(t.drop(&moved, 1, 2, DROPEFFECT_MOVE), DWORD{DROPEFFECT_NONE});
}

// The system may hand every drag the same data object: each drag's own files are reported, and a
// drag of no file after a drag of files reports none.
TEST(FileDropTarget, OneDataObjectServingSuccessiveDragsGivesEachItsOwnFiles) {
  FakeData shared;
  Target t;
  shared.files = std::vector<std::wstring>{L"C:\\premier.md"};
  t.enter(&shared, 1, 1);
  t.target->DragLeave();
  shared.files = std::vector<std::wstring>{L"C:\\second.md"};
  t.enter(&shared, 2, 2);
  t.drop(&shared, 2, 2);
  shared.files.reset();
  EXPECT_EQ(t.enter(&shared, 3, 3), DWORD{DROPEFFECT_NONE});
  t.over(4, 4);
  EXPECT_EQ(t.drop(&shared, 4, 4), DWORD{DROPEFFECT_NONE});
  EXPECT_EQ(t.taken(), (Events{{"drag-enter", paths_at({"C:\\premier.md"}, 1, 1)},
                               {"drag-leave", nullptr},
                               {"drag-enter", paths_at({"C:\\second.md"}, 2, 2)},
                               {"drag-drop", paths_at({"C:\\second.md"}, 2, 2)}}));
}

}  // namespace
