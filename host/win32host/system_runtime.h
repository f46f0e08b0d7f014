// The runtime lookup over this machine's registry and files, and the engine's entry point loaded.
#pragma once

#include <windows.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "win32host/runtime_lookup.h"

namespace sarvex::webview2 {

// The lookup's view of this machine.
RuntimeView system_runtime_view();

// The folder of the running program file, in UTF-8.
std::string program_folder();

// The runtime this program uses on this machine, or why there is none.
std::expected<RuntimeEntry, std::string> find_system_runtime();

// Takes the loader's refused variables (refused_environment()) out of the program's environment,
// before the engine starts; the names of those that were set.
std::vector<std::string> refuse_engine_environment();

// The runtime's library loaded for the life of the process, and its entry point.
struct LoadedRuntime {
  RuntimeEntry entry;
  FARPROC create_environment;
};

// Loads the runtime's library and finds its entry point; on failure, the host's description.
std::expected<LoadedRuntime, std::string> load_runtime(const RuntimeEntry& entry);

}  // namespace sarvex::webview2
