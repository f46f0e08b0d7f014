/*
 * Gives freed heap memory back to the system from an idle callback, after calls that moved 8 MiB
 * or more.
 */
#include "webhost/heap.h"

#include <malloc.h>

#include <glib.h>

namespace sarvex::webhost {
namespace {

constexpr std::size_t kTrimAfterBytes = 8u << 20;

gboolean trim_heap(gpointer) {
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

void trim_heap_later(std::size_t bytes_moved) {
  if (bytes_moved >= kTrimAfterBytes) g_idle_add(trim_heap, nullptr);
}

}  // namespace sarvex::webhost
