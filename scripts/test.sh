#!/usr/bin/env bash
# Builds everything and runs every test: the 32-bit build of the libraries and their tests under
# qemu-i386, where the documented record sizes hold, the sanitizer build (64-bit) with all tests,
# the programs users build (with the benchmark programs) and the parallel production tests under
# ThreadSanitizer, which must compile warning-free, and a short run of every fuzz target.
# Each stage's wall and CPU time, and the slowest tests, are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage_timing.sh
scratch=""
# On the way out, passed or failed: the table, and the scratch folder goes.
finish() {
  local status=$1
  set +e +o pipefail
  print_stage_table
  [ -z "$scratch" ] || rm -rf "$scratch"
  exit "$status"
}
trap 'finish $?' EXIT

stage "install packages" scripts/install-deps.sh

cores=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$cores}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$cores}"

# The compiler cache (when installed; see CMakeLists.txt) counts this run's hits from zero.
if command -v ccache >/dev/null 2>&1; then
  ccache --zero-stats >/dev/null
fi

# The tests keep their drives, volumes and files in a scratch folder on tmpfs: none of them is
# about what survives a power cut, and a flush to disk only costs time.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/station-tests.XXXXXX)
  export TMPDIR=$scratch
fi

build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1"; }

# The programs users build must compile without a warning.
build_warning_free() {
  mkdir -p "build/$1"
  build "$1" 2>&1 | tee "build/$1/build-output.log"
  if grep -q "warning:" "build/$1/build-output.log"; then
    echo "the $1 build gave warnings:"
    grep "warning:" "build/$1/build-output.log"
    return 1
  fi
}

stage "i386: build" build i386
test_stage "i386: tests (qemu)" i386
stage "asan: build" build asan
test_stage "asan: tests" asan
# The programs of the default build at its optimisation (-O2; line tables only), which must give
# no warning, under ThreadSanitizer with the test programs of the production runs of sixteen
# drives at once: one compile of the sources for both, and only those tests are run.
stage "tsan: build" build_warning_free tsan
test_stage "tsan: test" tsan
# Last, every fuzz target for a short fixed time on its seed corpus (clang, libFuzzer), as many at
# once as there are cores; a crash fails the run and leaves its reproducer in the log.
stage "fuzz: build" build fuzz
stage "fuzz: smoke" scripts/fuzz.sh --smoke "${FUZZ_SMOKE_SECONDS:-15}"
