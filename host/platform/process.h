// Process-wide settings the program, sarvex-call and the benchmarks apply once at start.
#pragma once

namespace sarvex::platform {

// Keeps large freed blocks in the heap for the next call: a 64 MiB text otherwise gets fresh
// pages from the system on every call, and faulting them in costs more than the file I/O itself.
// (A file-size limit is turned into an error by the write path itself, for every caller.)
void prepare_process();

// Standard output takes bytes exactly as written (Windows would turn "\n" into "\r\n").
void use_binary_stdout();

}  // namespace sarvex::platform
