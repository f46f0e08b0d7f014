#include "webhost/logic/drag_events.h"

#include <gtest/gtest.h>

namespace sarvex::webhost {
namespace {

// Two distinct drag identities.
char kDragA;
char kDragB;
const void* const A = &kDragA;
const void* const B = &kDragB;

using Paths = std::vector<std::string>;

// "name payload" lines, so that a whole sequence compares at once.
std::vector<std::string> lines(const std::vector<DragEvent>& events) {
  std::vector<std::string> out;
  for (const DragEvent& event : events) out.push_back(std::string(event.name) + " " + event.payload.dump());
  return out;
}
std::vector<std::string> lines(const std::optional<DragEvent>& event) {
  return event ? lines(std::vector<DragEvent>{*event}) : std::vector<std::string>{};
}
using Lines = std::vector<std::string>;

TEST(DragPayload, PathsAndPositionInLogicalPixels) {
  const Paths paths{"/tmp/a b.md", "/home/u/\xC3\xA9t\xC3\xA9.csv"};
  EXPECT_EQ(drag_paths_payload(paths, {12, -3}).dump(),
            R"({"paths":["/tmp/a b.md","/home/u/été.csv"],"position":{"x":12,"y":-3}})");
  EXPECT_EQ(drag_paths_payload({}, {0, 0}).dump(), R"({"paths":[],"position":{"x":0,"y":0}})");
}

TEST(DragPaths, OnlyPathsThatSurviveTheTripToThePage) {
  EXPECT_EQ(reportable_paths({"/tmp/ok.md", "/tmp/latin1-\xE9.md", "", "/tmp/\xE2\x98\x83.md", "/tmp/\xC0\xAF"}),
            (Paths{"/tmp/ok.md", "/tmp/\xE2\x98\x83.md"}));
}

TEST(DragTrack, EnterOverDropWithThePaths) {
  DragTrack track;
  EXPECT_EQ(lines(drag_motion(track, A, true, {10, 20})), Lines{});  // the paths are not known yet
  EXPECT_EQ(lines(drag_motion(track, A, true, {11, 21})), Lines{});
  EXPECT_EQ(lines(drag_paths_received(track, A, {"/tmp/t.md"})),
            Lines{R"(drag-enter {"paths":["/tmp/t.md"],"position":{"x":11,"y":21}})"});
  EXPECT_EQ(lines(drag_motion(track, A, true, {40, 50})), Lines{R"(drag-over {"position":{"x":40,"y":50}})"});
  // WebKit may ask for the list again: no second enter.
  EXPECT_EQ(lines(drag_paths_received(track, A, {"/tmp/t.md"})), Lines{});
  EXPECT_EQ(lines(drag_dropped(track, A, {41, 52})),
            Lines{R"(drag-drop {"paths":["/tmp/t.md"],"position":{"x":41,"y":52}})"});
  EXPECT_EQ(track.drag, nullptr);
  // After the drop the drag is forgotten: a late list or leave says nothing.
  EXPECT_EQ(lines(drag_paths_received(track, A, {"/tmp/t.md"})), Lines{});
  EXPECT_EQ(lines(drag_left(track)), Lines{});
}

TEST(DragTrack, LeaveOnceAndEnterAgainWhenTheSameDragReturns) {
  DragTrack track;
  drag_motion(track, A, true, {1, 2});
  ASSERT_EQ(drag_paths_received(track, A, {"/a", "/b"}).size(), 1u);
  EXPECT_EQ(lines(drag_left(track)), Lines{"drag-leave null"});
  EXPECT_EQ(lines(drag_left(track)), Lines{});
  EXPECT_EQ(lines(drag_motion(track, A, true, {7, 8})),
            Lines{R"(drag-enter {"paths":["/a","/b"],"position":{"x":7,"y":8}})"});
  EXPECT_EQ(lines(drag_dropped(track, A, {9, 9})), Lines{R"(drag-drop {"paths":["/a","/b"],"position":{"x":9,"y":9}})"});
}

TEST(DragTrack, DropBeforeThePathsArriveWaitsForThem) {
  DragTrack track;
  drag_motion(track, A, true, {1, 1});
  EXPECT_EQ(lines(drag_dropped(track, A, {30, 40})), Lines{});
  EXPECT_EQ(lines(drag_paths_received(track, A, {"/x.md"})),
            (Lines{R"(drag-enter {"paths":["/x.md"],"position":{"x":30,"y":40}})",
                   R"(drag-drop {"paths":["/x.md"],"position":{"x":30,"y":40}})"}));
  EXPECT_EQ(track.drag, nullptr);
}

TEST(DragTrack, PathsAfterTheDragLeftWaitForItsReturn) {
  DragTrack track;
  drag_motion(track, A, true, {1, 1});
  EXPECT_EQ(lines(drag_left(track)), Lines{});  // never entered: no leave
  EXPECT_EQ(lines(drag_paths_received(track, A, {"/x.md"})), Lines{});
  EXPECT_EQ(lines(drag_motion(track, A, true, {5, 6})),
            Lines{R"(drag-enter {"paths":["/x.md"],"position":{"x":5,"y":6}})"});
}

// Drags that carry no local file the page could use give no event at all, whatever happens.
TEST(DragTrack, NoEventsWithoutUsablePaths) {
  const struct {
    const char* what;
    bool offers_uris;
    Paths paths;
  } cases[] = {
      {"no URI list offered", false, {"/tmp/t.md"}},
      {"web links only (no local path)", true, {}},
      {"paths that are not UTF-8", true, {"/tmp/\xFF.md", ""}},
  };
  for (const auto& c : cases) {
    DragTrack track;
    Lines seen = lines(drag_motion(track, A, c.offers_uris, {1, 1}));
    for (const Lines& more : {lines(drag_paths_received(track, A, c.paths)), lines(drag_motion(track, A, c.offers_uris, {2, 2})),
                              lines(drag_left(track)), lines(drag_motion(track, A, c.offers_uris, {3, 3})),
                              lines(drag_dropped(track, A, {3, 3}))}) {
      seen.insert(seen.end(), more.begin(), more.end());
    }
    EXPECT_EQ(seen, Lines{}) << c.what;
  }
}

TEST(DragTrack, ANewDragReplacesTheOldOne) {
  DragTrack track;
  drag_motion(track, A, true, {1, 1});
  ASSERT_EQ(drag_paths_received(track, A, {"/a"}).size(), 1u);
  // B starts without A's leave (A's last leave was lost): B's first motion is not an "over" of A.
  EXPECT_EQ(lines(drag_motion(track, B, true, {2, 2})), Lines{});
  EXPECT_EQ(lines(drag_paths_received(track, A, {"/late"})), Lines{});  // A's data no longer counts
  EXPECT_EQ(lines(drag_paths_received(track, B, {"/b"})),
            Lines{R"(drag-enter {"paths":["/b"],"position":{"x":2,"y":2}})"});
  EXPECT_EQ(lines(drag_dropped(track, A, {3, 3})), Lines{});  // a drop of an untracked drag
  EXPECT_EQ(track.drag, nullptr);
}

}  // namespace
}  // namespace sarvex::webhost
