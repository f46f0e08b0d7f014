// The Win32 half of the folder layer, as far as tests reach into it.
#pragma once

#include <windows.h>

#include <functional>

namespace sarvex::platform::win32 {

// Test seam: sees every entry as FindFirstFileExW and FindNextFileW give it, before it is read,
// and may change it. Wine makes no links and refuses some names, so a test gives a real entry
// what Windows reports for a link or a name with an unpaired surrogate. Empty (the default):
// nothing is changed.
using FindDataHook = std::function<void(WIN32_FIND_DATAW&)>;
void set_find_data_hook(FindDataHook hook);

}  // namespace sarvex::platform::win32
