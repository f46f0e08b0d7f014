#include "webhost/heap.h"

#include <malloc.h>

#include <glib.h>

#include <utility>

#include "bridge/tasks.h"

namespace sarvex::webhost {
namespace {

constexpr std::size_t kTrimAfterBytes = 8u << 20;

using Held = std::shared_ptr<const void>;

gboolean release_on_worker(gpointer data) {
  run_detached_task([held = std::unique_ptr<Held>(static_cast<Held*>(data))]() mutable {
    held->reset();
    malloc_trim(0);
  });
  return G_SOURCE_REMOVE;
}

}  // namespace

void trim_heap_later(std::size_t bytes_moved) { release_later(nullptr, bytes_moved); }

void release_later(std::shared_ptr<const void> held, std::size_t bytes_moved) {
  if (bytes_moved < kTrimAfterBytes) return;
  g_idle_add(release_on_worker, new Held(std::move(held)));
}

}  // namespace sarvex::webhost
