#pragma once

#include <cstddef>

namespace sarvex::webhost {

// The host's one heap policy. A large argument or reply leaves hundreds of megabytes of freed
// blocks inside the heap, which malloc keeps (a small block above them pins the heap's top): after
// a call that moved `bytes_moved`, they are handed back to the system once the loop is idle.
// Keeping them for the next call instead held about 190 MiB after each 64 MiB round trip, and did
// not make the next one faster: its pages were faulted in again either way.
void trim_heap_later(std::size_t bytes_moved);

}  // namespace sarvex::webhost
