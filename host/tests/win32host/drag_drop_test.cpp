// Files dropped on the page: which navigations the window turns away (those that would open a local
// file in place of the page), the page script's reports of a drag, the paths read from the File
// objects the engine hands over with a drop, and the page's drag events the reports give.
#include "win32host/drag_drop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace sarvex::win32host;
using sarvex::Json;
using sarvex::parse_json;
using sarvex::webhost::DragEvent;
namespace wv = sarvex::webview2;
namespace com = sarvex::com;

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

// What the page script may post, and the reports the host takes from it: anything else is none.
TEST(PageDragReport, OnlyWellFormedReportsOfTheFourKindsAreTaken) {
  using Kind = PageDragReport::Kind;
  struct Case {
    const char* json;
    std::optional<std::pair<Kind, std::pair<int, int>>> report;
  };
  const Case cases[] = {
      {R"({"drag":"enter","position":{"x":10,"y":20}})", {{Kind::enter, {10, 20}}}},
      {R"({"drag":"over","position":{"x":0,"y":819}})", {{Kind::over, {0, 819}}}},
      {R"({"drag":"drop","position":{"x":1279,"y":-3},"paths":["C:\\forged.md"]})", {{Kind::drop, {1279, -3}}}},
      {R"({"drag":"leave"})", {{Kind::leave, {0, 0}}}},
      {R"({"id":1,"cmd":"read_text_file","args":{"path":"C:\\x.md"}})", std::nullopt},
      {R"({"drag":"drop"})", std::nullopt},
      {R"({"drag":"over","position":{"x":1.5,"y":2}})", std::nullopt},
      {R"({"drag":"over","position":{"x":"1","y":2}})", std::nullopt},
      {R"({"drag":"over","position":{"x":1099511627776,"y":2}})", std::nullopt},
      {R"({"drag":"over","position":[1,2]})", std::nullopt},
      {R"({"drag":"sideways","position":{"x":1,"y":2}})", std::nullopt},
      {R"({"drag":1,"position":{"x":1,"y":2}})", std::nullopt},
      {R"(["drag","drop"])", std::nullopt},
      {R"("drag")", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto report = page_drag_report(*parse_json(c.json));
    ASSERT_EQ(report.has_value(), c.report.has_value()) << c.json;
    if (!report) continue;
    EXPECT_EQ(report->kind, c.report->first) << c.json;
    EXPECT_EQ((std::pair{report->position.x, report->position.y}), c.report->second) << c.json;
  }
}

Json paths_at(std::vector<std::string> paths, int x, int y) {
  return Json{{"paths", paths}, {"position", Json{{"x", x}, {"y", y}}}};
}

Json at(int x, int y) { return Json{{"position", Json{{"x", x}, {"y", y}}}}; }

using Events = std::vector<std::pair<std::string, Json>>;

// A drag over the page, report by report, and every event the page got.
struct Drag {
  PageDrag drag;
  Events events;
  void report(PageDragReport::Kind kind, int x = 0, int y = 0, std::vector<std::string> dropped = {}) {
    for (const DragEvent& event : drag.report({kind, {x, y}}, dropped)) events.emplace_back(event.name, event.payload);
  }
  Events taken() { return std::exchange(events, {}); }
};

using Kind = PageDragReport::Kind;

TEST(PageDrag, ADragGivesEnterOverLeaveAndAgainEnterThenDropWithTheDroppedPaths) {
  const std::vector<std::string> dropped{"C:\\Users\\a\\tableau.md", "\\\\serveur\\partage\\b.csv"};
  Drag d;
  d.report(Kind::enter, 10, 20);
  d.report(Kind::over, 30, 40);
  d.report(Kind::leave);
  EXPECT_EQ(d.taken(), (Events{{"drag-enter", paths_at({}, 10, 20)}, {"drag-over", at(30, 40)}, {"drag-leave", nullptr}}))
      << "entering carries no path: the engine shows the files only at the drop";

  // The drag comes back and is dropped; later reports of the same drag change nothing.
  d.report(Kind::enter, 5, 6);
  d.report(Kind::drop, 7, 8, dropped);
  d.report(Kind::over, 9, 9);
  d.report(Kind::leave);
  EXPECT_EQ(d.taken(), (Events{{"drag-enter", paths_at({}, 5, 6)}, {"drag-drop", paths_at(dropped, 7, 8)}}));

  // A drag from outside enters while the page still had one over it (which went into a frame and
  // ended there): that one is closed first.
  d.report(Kind::enter, 1, 1);
  d.report(Kind::enter, 2, 2);
  EXPECT_EQ(d.taken(), (Events{{"drag-enter", paths_at({}, 1, 1)}, {"drag-leave", nullptr}, {"drag-enter", paths_at({}, 2, 2)}}));
}

TEST(PageDrag, ReportsOutOfTurnGiveTheEventsOfADragThatHappened) {
  Drag d;
  // Moves and leaves of no drag that entered: nothing.
  d.report(Kind::over, 1, 2);
  d.report(Kind::leave);
  EXPECT_EQ(d.taken(), Events{});
  // A drop of nothing the page can read, after an enter: the drag ends as one that left.
  d.report(Kind::enter, 1, 2);
  d.report(Kind::drop, 3, 4, {});
  EXPECT_EQ(d.taken(), (Events{{"drag-enter", paths_at({}, 1, 2)}, {"drag-leave", nullptr}}));
  // Nor without one.
  d.report(Kind::drop, 3, 4, {});
  EXPECT_EQ(d.taken(), Events{});
  // A drop that was not announced is entered at its position first.
  d.report(Kind::drop, 5, 6, {"C:\\x.md"});
  EXPECT_EQ(d.taken(), (Events{{"drag-enter", paths_at({"C:\\x.md"}, 5, 6)}, {"drag-drop", paths_at({"C:\\x.md"}, 5, 6)}}));
  // The page's document replaced: the drag over the last one is not followed into the new one.
  d.report(Kind::enter, 1, 1);
  d.drag.reset();
  d.report(Kind::over, 2, 2);
  d.report(Kind::leave);
  EXPECT_EQ(d.taken(), (Events{{"drag-enter", paths_at({}, 1, 1)}}));
}

// The engine's objects, as a message hands them over, each kept by the test, which reads how many
// references it has.
template <typename T>
ULONG references(T* object) {
  object->AddRef();
  return object->Release();
}

LPWSTR engine_copy(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

struct FakeFile final : com::Object<wv::ICoreWebView2File> {
  explicit FakeFile(std::optional<std::wstring> given) : path(std::move(given)) {}
  std::optional<std::wstring> path;  // none: the engine fails to give it
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* out) override {
    if (!path) return E_FAIL;
    *out = engine_copy(*path);
    return S_OK;
  }
};

// An object of another kind than a File (a handle of the file system, say).
struct OtherObject final : com::Object<wv::ICoreWebView2Deferral> {
  HRESULT STDMETHODCALLTYPE Complete() override { return S_OK; }
};

struct FakeObjects final : com::Object<wv::ICoreWebView2ObjectCollectionView> {
  std::vector<IUnknown*> objects;  // the test's
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
    *count = static_cast<UINT32>(objects.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
    if (index >= objects.size()) return E_INVALIDARG;
    *value = com::Ref<IUnknown>::keep(objects[index]).detach();
    return S_OK;
  }
};

// A message's arguments: of an engine that hands over posted objects (`objects`), or of an older one.
struct FakeArgs final
    : com::Object<wv::ICoreWebView2WebMessageReceivedEventArgs2, wv::ICoreWebView2WebMessageReceivedEventArgs> {
  FakeObjects* objects = nullptr;  // the test's
  bool with_objects = true;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!with_objects && IsEqualIID(id, wv::ICoreWebView2WebMessageReceivedEventArgs2::iid)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return Object::QueryInterface(id, out);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AdditionalObjects(wv::ICoreWebView2ObjectCollectionView** out) override {
    *out = com::Ref<wv::ICoreWebView2ObjectCollectionView>::keep(objects).detach();
    return S_OK;
  }
};

TEST(PostedFilePaths, OnlyTheUsablePathsOfTheEnginesFileObjectsAreTaken) {
  const auto usable = com::make<FakeFile>(L"C:\\Users\\a\\gliss\u00e9 tableau #1.md");
  const auto share = com::make<FakeFile>(L"\\\\serveur\\partage\\b.csv");
  const auto surrogate = com::make<FakeFile>(L"C:\\a\xd800.md"), relative = com::make<FakeFile>(L"tableau.md");
  const auto device = com::make<FakeFile>(L"\\con"), empty = com::make<FakeFile>(L"");
  const auto failing = com::make<FakeFile>(std::nullopt);
  const auto other = com::make<OtherObject>();
  const auto objects = com::make<FakeObjects>();
  objects->objects = {usable.get(), nullptr,      other.get(), surrogate.get(), relative.get(),
                      device.get(), empty.get(), failing.get(), share.get()};
  const auto args = com::make<FakeArgs>();
  args->objects = objects.get();
  EXPECT_EQ(posted_file_paths(args.get()),
            (std::vector<std::string>{"C:\\Users\\a\\gliss\xc3\xa9 tableau #1.md", "\\\\serveur\\partage\\b.csv"}));
  for (FakeFile* file : {usable.get(), share.get(), surrogate.get(), relative.get(), device.get(), empty.get(),
                         failing.get()}) {
    EXPECT_EQ(references(file), 1u) << "every File object released";
  }
  EXPECT_EQ(references(other.get()), 1u) << "the object of another kind released";
  EXPECT_EQ(references(objects.get()), 1u) << "the collection released";

  const auto none = com::make<FakeObjects>();
  args->objects = none.get();
  EXPECT_EQ(posted_file_paths(args.get()), std::vector<std::string>{}) << "a message posted without objects";
  args->with_objects = false;
  EXPECT_EQ(posted_file_paths(args.get()), std::vector<std::string>{}) << "an engine that hands over no object";
}

}  // namespace
