#!/bin/bash
# Sets up a fresh Debian 12 machine (as root), builds the release programs and their packages:
# the Debian package build/package/velkrand-sarvex_<version>_<arch>.deb and the Windows setup
# program build/win32-release/velkrand-sarvex-<version>-setup.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --workflow --preset package
cmake --preset win32-release >/dev/null
cmake --build --preset win32-release --target windows_setup
