// Strings of tens of megabytes (a file's text, a call's argument) are written into memory the
// process has never touched, and on these systems each fresh 4 KiB page costs a fault of several
// microseconds: a 64 MiB buffer took longer to fill than to parse. Asking for 2 MiB pages where the
// kernel offers them on request cuts the faults 512-fold.
#pragma once

#include <cstddef>
#include <string>

namespace sarvex::text {

// Gives `out` room for `size` bytes (its content is then unspecified), backed by large pages when
// the buffer is large and the system has them on request.
void resize_fresh(std::string& out, std::size_t size);

// Asks for large pages behind the `size` bytes at `data`, which nothing has touched yet, when they
// are many enough to matter. Advice only: nothing changes where the system has none.
void advise_large_pages(void* data, std::size_t size);

}  // namespace sarvex::text
