// Which document each frame of one web view shows now, as the web-process extension reported them
// when their window objects were created. A call from a document that a navigation replaced is
// told apart by this: the functions of a document outlive it.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>

namespace sarvex::webhost {

// One document: the web process that made it (a random name, since a new page may get a new
// process) and that process's serial for it.
struct DocumentId {
  std::string process;
  std::uint64_t serial = 0;
  auto operator<=>(const DocumentId&) const = default;
};

class Documents {
 public:
  // `id` is now the document of `frame`. A main frame's document replaces every other one: the
  // frames of the page before it went with it.
  void shown(const DocumentId& id, std::uint64_t frame, bool main_frame);

  // `id` was unloaded (its frame removed, or about to show another document): no longer shown.
  void gone(const DocumentId& id, std::uint64_t frame);

  // Whether `id` is still the document `frame` shows.
  bool current(const DocumentId& id, std::uint64_t frame) const;

  std::size_t size() const { return shown_.size(); }

 private:
  std::map<std::uint64_t, DocumentId> shown_;  // by frame
};

}  // namespace sarvex::webhost
