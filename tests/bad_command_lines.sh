#!/usr/bin/env bash
# Every tool leaves exit status 2 for a command line it cannot take, says why on its first line
# (naming itself) and makes nothing: each row below runs in an empty folder, which must stay
# empty. A row is a program and its arguments, split at blanks.
#
#   bad_command_lines.sh <bin folder> <work folder> <program>... [-- <emulator>...]
#
# Only the rows of the programs named are run (the windows' programs need a display and a build
# with them); a named program with no row, or one missing from the bin folder, fails the test.
set -u
bin=$1
work=$2
shift 2
programs=()
while [[ $# -gt 0 && $1 != -- ]]; do
  programs+=("$1")
  shift
done
[[ $# -gt 0 ]] && shift
emulator=("$@")

rows=$(cat <<'ROWS'
simdrive
simdrive bogus
simdrive show
simdrive show a b
simdrive show a --bogus
simdrive show a --logs
simdrive inquiry
simdrive inquiry a b
simdrive area x
simdrive area x 300 y
simdrive create
simdrive create x --bogus
simdrive create x --model FOO
simdrive create x --flash NOPE
simdrive create x --chip-enables 9
simdrive create x --state awake
simdrive create x --fault bogus
simdrive check
simdrive check x --bogus
simdrive check x --fs foo
simdrive check x --capacity
simdrive station
simdrive station bogus
simdrive station create
simdrive station create x --hubs 1 --ports 4 --drives 40
simdrive station create x --model ZE999
simdrive station create x --flash NOPE
simdrive station create x --drives many
simdrive station show
simdrive station plug x
simdrive station plug x hub1 0
simfw
simfw bogus
simfw write
simfw write x --bogus 1
simfw show
simfw viewer
simfw mpsv
simfw production
zeproduce
zeproduce x y
zeproduce x --bogus
zeproduce x --model ZE999
zeproduce x --channels 9
zeproduce x --cell foo
zeproduce x --sort maybe
zeproduce x --logs
zeprobe
zeprobe --bogus
portscan
portscan x 9
portscan x 1 2
portscan x --bogus
portdevice
portdevice x --bogus
mprun
mprun x --port 0
mprun x --port 17
mprun x --bogus
mprun x y
mprun x --port
ostrel_station_driver
ostrel_station_driver x --bogus
ostrel_station_driver x --timeout
ostrel_station_driver x --timeout 0
ostrel_station_driver x y
ostrel_station_driver x --expect-fail 3
ostrel_station_driver x --expect-no-flash 17
ostrel --bogus
ostrel x
quillet --bogus
quillet x
ROWS
)

failed=0
checked=0
for program in "${programs[@]}"; do
  if [[ ! -x $bin/$program ]]; then
    echo "FAILED: $program is not in $bin" >&2
    failed=1
    continue
  fi
  found=0
  while read -r -a row; do
    [[ ${row[0]} == "$program" ]] || continue
    found=1
    checked=$((checked + 1))
    rm -rf "$work"
    mkdir -p "$work"
    out=$(cd "$work" && "${emulator[@]}" "$bin/$program" "${row[@]:1}" 2>&1 </dev/null)
    status=$?
    first=$(head -n 1 <<<"$out")
    problems=()
    [[ $status == 2 ]] || problems+=("exit status $status, not 2")
    [[ $first == "$program"* || $first == usage:* ]] ||
      problems+=("its first line does not name the program: \"$first\"")
    left=$(ls -A "$work")
    [[ -z $left ]] || problems+=("it made: $left")
    if [[ ${#problems[@]} -gt 0 ]]; then
      failed=1
      echo "FAILED: ${row[*]}" >&2
      printf '  %s\n' "${problems[@]}" >&2
    else
      echo "ok: ${row[*]} -> 2: $first"
    fi
  done <<<"$rows"
  if [[ $found == 0 ]]; then
    echo "FAILED: no bad command line of $program is listed" >&2
    failed=1
  fi
done
rm -rf "$work"
echo "$checked command lines checked"
exit $failed
