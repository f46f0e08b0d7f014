#include "webhost/logic/documents.h"

namespace sarvex::webhost {

void Documents::shown(const DocumentId& id, std::uint64_t frame, bool main_frame) {
  if (main_frame) shown_.clear();
  shown_[frame] = id;
}

void Documents::gone(const DocumentId& id, std::uint64_t frame) {
  // The next document of the frame may have been noted first: that one stays.
  if (current(id, frame)) shown_.erase(frame);
}

bool Documents::current(const DocumentId& id, std::uint64_t frame) const {
  const auto found = shown_.find(frame);
  return found != shown_.end() && found->second == id;
}

}  // namespace sarvex::webhost
