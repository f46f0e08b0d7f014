#!/bin/bash
# Sets up a fresh Debian 12 machine (as root), builds both lanes and runs every test:
# Linux debug (unit, sarvex-call, end-to-end under Xvfb), Linux with sanitizers, the Win32
# cross-build under Wine, and the release program's installation and Debian package; then the debug
# program under a headless Wayland compositor and bounded runs of the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

for lane in debug asan win32 package; do
  echo "== $lane"
  cmake --preset "$lane" >/dev/null
  cmake --build --preset "$lane"
  ctest --preset "$lane"
done

# The debug build's program on a Wayland desktop: weston's headless compositor.
echo "== wayland"
ctest --preset wayland

# Bounded runs of the libFuzzer targets (clang 16), each starting from its seeds and past findings.
echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz --verbose  # prints each target's executions and coverage
