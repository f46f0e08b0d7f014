#pragma once

#include <cstddef>
#include <memory>

namespace sarvex::webhost {

// A large argument or reply leaves hundreds of megabytes of freed blocks inside the heap, which
// malloc keeps (a small block above them pins the heap's top): after a call that moved
// `bytes_moved`, they are handed back to the system once the loop is idle, on a worker thread
// (trimming after a 64 MiB reply took 5 ms, in which the window handled nothing and the next call
// waited).
void trim_heap_later(std::size_t bytes_moved);

// Lets go of what a call that moved `bytes_moved` held (its payload mapped from its memory file, a
// reply's text) once the loop is idle, on a worker thread, then trims the heap as above. By then
// the engine has let go of the message that carried the payload, so that its memory file is freed
// there too: unmapping 64 MiB and freeing the file behind it took 8 ms on the UI thread.
void release_later(std::shared_ptr<const void> held, std::size_t bytes_moved);

}  // namespace sarvex::webhost
