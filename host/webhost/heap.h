#pragma once

#include <cstddef>

namespace sarvex::webhost {

// A large argument or reply leaves hundreds of megabytes of freed blocks inside the heap, which
// malloc keeps (a small block above them pins the heap's top): after a call that moved
// `bytes_moved`, they are handed back to the system once the loop is idle.
void trim_heap_later(std::size_t bytes_moved);

}  // namespace sarvex::webhost
