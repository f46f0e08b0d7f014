// Process-wide settings applied once at start.
#pragma once

namespace sarvex::platform {

// Standard output takes bytes exactly as written (Windows would turn "\n" into "\r\n").
void use_binary_stdout();

}  // namespace sarvex::platform
