#!/usr/bin/env bash
# Builds everything and runs every test: the sanitizer build (64-bit), then the 32-bit build of
# the libraries and their tests under qemu-i386, where the documented record sizes hold.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset i386
cmake --workflow --preset asan
