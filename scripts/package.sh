#!/bin/bash
# Sets up a fresh Debian 12 machine (as root), builds the release program and its Debian package:
# build/package/velkrand-sarvex_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --workflow --preset package
