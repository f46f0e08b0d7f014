/*
 * Follows one drag through a DragTrack that the caller owns and passes to each step. Motions, the
 * path list and the drop may come in different orders, so the flags in the track decide which
 * events are due, and a completed drop resets it. Without usable paths nothing is reported.
 */
#include "webhost/logic/drag_events.h"

#include <utility>

#include "text/utf.h"

namespace sarvex::webhost {

Json drag_position_json(DragPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json drag_paths_payload(std::span<const std::string> paths, DragPosition position) {
  Json list = Json::array();
  for (const std::string& path : paths) list.push_back(path);
  return Json{{"paths", std::move(list)}, {"position", drag_position_json(position)}};
}

std::vector<std::string> reportable_paths(std::vector<std::string> local_paths) {
  std::vector<std::string> kept;
  for (std::string& path : local_paths) {
    if (!path.empty() && text::is_valid_utf8(path)) kept.push_back(std::move(path));
  }
  return kept;
}

namespace {

DragEvent paths_event(std::string_view name, const DragTrack& track) {
  return DragEvent{name, drag_paths_payload(track.paths, track.position)};
}

}  // namespace

std::optional<DragEvent> drag_motion(DragTrack& track, const void* drag, bool offers_uris, DragPosition position) {
  // A new drag starts with the old paths and progress flags cleared, so the previous drag's files
  // cannot be reported for it.
  if (drag != track.drag) track = DragTrack{.drag = drag, .offers_uris = offers_uris};
  track.over = true;
  track.position = position;
  if (track.entered) return DragEvent{kDragOver, Json{{"position", drag_position_json(position)}}};
  if (!track.has_paths) return std::nullopt;
  track.entered = true;
  return paths_event(kDragEnter, track);
}

std::vector<DragEvent> drag_paths_received(DragTrack& track, const void* drag, std::vector<std::string> local_paths) {
  // Repeated lists of a drag whose paths are known (asked again on return or at the drop) change nothing.
  if (drag != track.drag || !track.offers_uris || track.has_paths) return {};
  track.paths = reportable_paths(std::move(local_paths));
  // has_paths stays false, so the drag remains silent and a later list can still be taken.
  if (track.paths.empty()) return {};
  track.has_paths = true;
  // The page has not seen this drag enter yet, so it gets drag-enter before drag-drop, both at the
  // last position.
  if (track.dropped) {
    std::vector<DragEvent> events{paths_event(kDragEnter, track), paths_event(kDragDrop, track)};
    track = DragTrack{};
    return events;
  }
  // Paths that arrive after a leave are kept; drag-enter waits for the next motion.
  if (!track.over) return {};
  track.entered = true;
  return {paths_event(kDragEnter, track)};
}

std::optional<DragEvent> drag_dropped(DragTrack& track, const void* drag, DragPosition position) {
  if (drag != track.drag || !track.offers_uris) {
    track = DragTrack{};
    return std::nullopt;
  }
  track.position = position;
  if (!track.has_paths) {
    track.dropped = true;
    track.over = false;
    return std::nullopt;
  }
  // Built before the reset, which clears the paths it copies.
  DragEvent event = paths_event(kDragDrop, track);
  track = DragTrack{};
  return event;
}

std::optional<DragEvent> drag_left(DragTrack& track) {
  track.over = false;
  if (!track.entered) return std::nullopt;
  // has_paths stays set, so if the same drag returns, its next motion gives drag-enter again.
  track.entered = false;
  return DragEvent{kDragLeave, Json(nullptr)};
}

}  // namespace sarvex::webhost
