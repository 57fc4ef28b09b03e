# Sourced by scripts/test.sh: runs the build and test stages one by one, keeps each stage's wall
# time and CPU time (user + system of everything it started), and prints them as one table when
# the script ends, passed or failed, with the ten slowest tests of each test stage.

declare -a stage_rows=()
declare -a stage_test_logs=()

# CPU seconds of this shell's finished children (and theirs): fields 16 and 17 of /proc/self/stat,
# in clock ticks. A stage's compilers and test programs are all waited for, so all of them count.
children_cpu_ticks() {
  local stat
  read -r stat </proc/$$/stat
  # Strip "pid (comm) " first: the command name may hold spaces.
  stat=${stat##*) }
  local -a fields
  read -r -a fields <<<"$stat"
  # After the strip, field 3 of the file is index 0: cutime is field 16, cstime field 17.
  echo $((fields[13] + fields[14]))
}

now_ms() { date +%s%3N; }

format_seconds() {
  local total=$1
  printf '%dm%02ds' $((total / 60)) $((total % 60))
}

# stage NAME COMMAND...: runs the command as one stage of the table.
stage() {
  local name=$1
  shift
  echo "==== stage: $name"
  local start_ms start_ticks status=0
  start_ms=$(now_ms)
  start_ticks=$(children_cpu_ticks)
  "$@" || status=$?
  local wall=$((($(now_ms) - start_ms + 500) / 1000))
  local cpu=$((($(children_cpu_ticks) - start_ticks) / $(getconf CLK_TCK)))
  stage_rows+=("$name|$wall|$cpu|$status")
  return $status
}

# test_stage NAME PRESET: runs a CTest preset as a stage and keeps its log for the slowest tests.
test_stage() {
  local name=$1 preset=$2
  local log="build/$preset/ctest-output.log"
  stage_test_logs+=("$name|$log")
  stage "$name" run_ctest "$preset" "$log"
}

run_ctest() {
  local preset=$1 log=$2
  mkdir -p "$(dirname "$log")"
  ctest --preset "$preset" 2>&1 | tee "$log"
}

# The ten slowest tests of a CTest log: its lines read "N/M Test #K: NAME ....   Passed   1.23 sec".
slowest_tests() {
  local log=$1
  [ -f "$log" ] || return 0
  awk '/Test +#[0-9]+:/ && $NF == "sec" {
         name = ""
         for (i = 1; i <= NF; i++) if ($i ~ /^#[0-9]+:$/) { name = $(i + 1); break }
         printf "%10.2f s  %s\n", $(NF - 1), name
       }' "$log" | sort -rn | head -n 10
}

print_stage_table() {
  local total_wall=0 total_cpu=0
  echo
  echo "==== CI stages on $(nproc) cores"
  printf '%-26s %10s %10s  %s\n' "stage" "wall" "cpu" "result"
  local row name wall cpu status
  for row in "${stage_rows[@]}"; do
    IFS='|' read -r name wall cpu status <<<"$row"
    total_wall=$((total_wall + wall))
    total_cpu=$((total_cpu + cpu))
    printf '%-26s %10s %10s  %s\n' "$name" "$(format_seconds "$wall")" "$(format_seconds "$cpu")" \
      "$([ "$status" -eq 0 ] && echo passed || echo "failed ($status)")"
  done
  printf '%-26s %10s %10s\n' "total" "$(format_seconds "$total_wall")" "$(format_seconds "$total_cpu")"
  local entry log
  for entry in "${stage_test_logs[@]}"; do
    IFS='|' read -r name log <<<"$entry"
    echo
    echo "==== ten slowest tests of $name"
    slowest_tests "$log"
  done
  if command -v ccache >/dev/null 2>&1; then
    echo
    echo "==== compiler cache"
    ccache --show-stats 2>/dev/null | grep -E 'Hits|Misses|Cache size' || true
  fi
}
