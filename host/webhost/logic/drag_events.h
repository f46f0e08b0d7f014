// Files dragged onto the web view, as the page sees them: the host follows one drag at a time and
// turns what the toolkit reports into page events.
//   drag-enter  {paths: [...], position: {x, y}}   the first motion, once the drag's paths are known
//   drag-over   {position: {x, y}}                  every later motion
//   drag-drop   {paths: [...], position: {x, y}}   the files were dropped on the view
//   drag-leave  null                                the drag left the view without a drop
// Positions are in the view's logical pixels. Only drags that carry local files are reported: a
// drag of text or of web links gives no event. No toolkit types here, so the rules are testable.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/json.h"

namespace sarvex::webhost {

inline constexpr std::string_view kDragEnter = "drag-enter";
inline constexpr std::string_view kDragOver = "drag-over";
inline constexpr std::string_view kDragDrop = "drag-drop";
inline constexpr std::string_view kDragLeave = "drag-leave";

struct DragPosition {
  int x = 0;
  int y = 0;
};

struct DragEvent {
  std::string_view name;
  Json payload;
};

// The drag over the view now. `drag` only identifies it (the toolkit's drag object, which the
// caller keeps alive while it is tracked, so that no later drag can have the same address).
struct DragTrack {
  const void* drag = nullptr;
  bool offers_uris = false;  // the drag carries a URI list
  bool has_paths = false;    // its local file paths arrived and there is at least one
  bool over = false;         // a motion came since the last leave
  bool entered = false;      // drag-enter sent, drag-leave not yet
  bool dropped = false;      // dropped before its paths arrived
  std::vector<std::string> paths;
  DragPosition position;  // the last one reported by the toolkit
};

Json drag_position_json(DragPosition position);
Json drag_paths_payload(std::span<const std::string> paths, DragPosition position);

// The paths a page can use: a path that is not UTF-8 could not travel to the page and back
// unchanged, so it is left out rather than reported altered.
std::vector<std::string> reportable_paths(std::vector<std::string> local_paths);

// A motion over the view. A drag other than the tracked one starts a new track. Gives drag-enter
// when the paths are already known (a drag that comes back after leaving), drag-over once entered.
std::optional<DragEvent> drag_motion(DragTrack& track, const void* drag, bool offers_uris, DragPosition position);

// The drag's URI list arrived, as local paths (URIs of other kinds already left out). Gives
// drag-enter at the last motion's position, followed by drag-drop if the drop came first.
std::vector<DragEvent> drag_paths_received(DragTrack& track, const void* drag, std::vector<std::string> local_paths);

// The drop. Gives drag-drop once the paths are known; before that, the drop waits for them.
std::optional<DragEvent> drag_dropped(DragTrack& track, const void* drag, DragPosition position);

// The drag left the view and no drop followed (the toolkit also reports a leave just before every
// drop, so the caller settles a leave only after the drop had its chance). Gives drag-leave when
// drag-enter was sent; the paths stay known in case the same drag comes back.
std::optional<DragEvent> drag_left(DragTrack& track);

}  // namespace sarvex::webhost
