#!/usr/bin/env bash
# Builds everything and runs every test: the build users run (with the benchmark programs; it must
# compile warning-free too), the 32-bit build of the libraries and their tests under qemu-i386,
# where the documented record sizes hold, the sanitizer build (64-bit) with all tests, the
# parallel production test under ThreadSanitizer, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset default >/dev/null
cmake --build --preset default
cmake --workflow --preset i386
cmake --workflow --preset asan
# The production runs of sixteen drives at once under ThreadSanitizer: only that test is built
# and run.
cmake --workflow --preset tsan
# Last, every fuzz target for a short fixed time on its seed corpus (clang, libFuzzer); a crash
# fails the run and leaves its reproducer in the log.
scripts/fuzz.sh --smoke "${FUZZ_SMOKE_SECONDS:-20}"
