#!/bin/bash
# Sets up a fresh Debian 12 machine (as root), builds the program and starts it on a local
# stand-in for the maker's site. Without a display it runs under Xvfb and saves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset debug >/dev/null
cmake --build --preset debug --target velkrand_sarvex velkrand_sarvex_e2e sarvex-call
exec e2e/run-demo.sh build/debug
