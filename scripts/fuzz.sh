#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ (built with the fuzz preset).
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#       one target for a long local run: new inputs go to build/fuzz/corpus/TARGET (the seed
#       corpus fuzz/corpus/TARGET is read, never written), crashes to build/fuzz/artifacts/TARGET.
#   scripts/fuzz.sh --smoke SECONDS
#       every target for SECONDS from its seed corpus, FUZZ_JOBS (the core count) at once (the CI
#       step; what it finds goes to a scratch folder); a crash fails the run and its reproducer is
#       printed into the log.
#   scripts/fuzz.sh --list
# TARGET is the name without "_fuzz" (ze_firmware_image) or with it. FUZZ_WORKERS=N runs N
# processes for one target (libFuzzer's -fork).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,12s/^# \{0,1\}//p' "$0"; }

targets() {
  for source in fuzz/*_fuzz.cpp; do
    basename "$source" _fuzz.cpp
  done
}

build() {
  [ -f build/fuzz/CMakeCache.txt ] || cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz "$@"
}

# Hex dump of every crash, leak or time-out file that a run left, so a CI log holds the reproducer.
# Only files newer than `since` count: a local artifacts folder keeps those of earlier runs.
show_artifacts() {
  local folder=$1 since=$2 found=1
  for artifact in "$folder"/*; do
    [ -f "$artifact" ] && [ "$artifact" -nt "$since" ] || continue
    found=0
    echo "reproducer $(basename "$artifact") ($(stat -c %s "$artifact") bytes), base64:"
    base64 -w 100 "$artifact" | head -c 20000
    echo
    echo "hex:"
    od -A x -t x1z -v "$artifact" | head -n 200
  done
  return $found
}

# A scratch folder on tmpfs when there is one: the file readers write and read a file per input.
export TMPDIR=${TMPDIR:-$([ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo /tmp)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run() {
  local name=${1%_fuzz} seconds=$2 work=$3 artifacts=$4
  shift 4
  local program=build/fuzz/bin/${name}_fuzz
  [ -x "$program" ] || { echo "no fuzz target $name (scripts/fuzz.sh --list)" >&2; return 2; }
  mkdir -p "$work" "$artifacts"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$artifacts/")
  [ -n "${FUZZ_WORKERS:-}" ] && options+=(-fork="$FUZZ_WORKERS" -ignore_crashes=0)
  echo "== $name: $seconds s"
  touch "$work.start"
  local status=0
  "$program" "${options[@]}" "$@" "$work" "fuzz/corpus/$name" >"$work.log" 2>&1 || status=$?
  # The last status line holds the coverage; the final statistics the executions.
  grep -E '^#[0-9]+' "$work.log" | tail -n 1 || true
  grep -E 'stat::number_of_executed_units' "$work.log" || true
  if [ $status -ne 0 ]; then
    echo "!! $name failed (exit $status):"
    grep -v -E '^#[0-9]+|^INFO:|^\s*$' "$work.log" | tail -n 60
    show_artifacts "$artifacts" "$work.start" || true
    return 1
  fi
}

case "${1:-}" in
  -h | --help | "")
    usage
    [ -n "${1:-}" ] || exit 2
    ;;
  --list)
    targets
    ;;
  --smoke)
    seconds=${2:?usage: scripts/fuzz.sh --smoke SECONDS}
    build
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    # Each libFuzzer run keeps one core busy: as many run side by side as there are cores, and
    # their reports are printed whole, one after the other, in the order of the list.
    jobs_max=${FUZZ_JOBS:-$(nproc)}
    for name in $(targets); do
      while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
      (
        status=0
        run "$name" "$seconds" "$scratch/$name" "$scratch/$name.artifacts" >"$scratch/$name.report" 2>&1 ||
          status=$?
        echo "$status" >"$scratch/$name.status"
      ) &
    done
    wait
    failed=()
    for name in $(targets); do
      cat "$scratch/$name.report"
      [ "$(cat "$scratch/$name.status")" -eq 0 ] || failed+=("$name")
    done
    if [ ${#failed[@]} -ne 0 ]; then
      echo "fuzz targets that failed: ${failed[*]}"
      exit 1
    fi
    ;;
  *)
    name=${1%_fuzz}
    seconds=${2:?usage: scripts/fuzz.sh TARGET SECONDS}
    shift 2
    build --target "${name}_fuzz"
    run "$name" "$seconds" "build/fuzz/corpus/$name" "build/fuzz/artifacts/$name" "$@"
    ;;
esac
