#!/bin/bash
# Sets up a fresh Debian 12 machine (as root), builds both lanes and runs every test:
# Linux debug (unit, sarvex-call, end-to-end under Xvfb and under weston's headless Wayland
# compositor), Linux with sanitizers, the Win32 cross-build under Wine, the Windows release programs
# and their setup program installed and removed under Wine, and the Linux release program's
# installation and Debian package; then bounded runs of the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

for lane in debug asan win32 win32-release package; do
  echo "== $lane"
  cmake --preset "$lane" >/dev/null
  cmake --build --preset "$lane"
  ctest --preset "$lane"
done

# Bounded runs of the libFuzzer targets (clang 16), each starting from its seeds and past findings.
echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz --verbose  # prints each target's executions and coverage
