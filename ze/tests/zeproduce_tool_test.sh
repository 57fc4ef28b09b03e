#!/bin/bash
# What a user meets running zeproduce and zeprobe on drive folders, one case per CTest test:
#   zeproduce_tool_test.sh CASE BIN_FOLDER [EMULATOR...]
# BIN_FOLDER holds simdrive, zeproduce and zeprobe; an emulator (a cross build's) runs each.
set -u
case_name=$1
bin=$2
shift 2
emulator=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/zeproduce-tool.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

run() {
  local tool=$1
  shift
  "${emulator[@]}" "$bin/$tool" "$@"
}

fail() {
  echo "FAILED: $*"
  exit 1
}

# A drive whose NAND module answers an operating-system error from its fourth command on: the
# run stops early, at the controller descriptor, without the second-long settle waits of a run.
make_failing_drive() {
  run simdrive create "$1" --model ZE270 --fault "NAND=error:121,skip:3" >/dev/null ||
    fail "simdrive create $1"
}

# Every listing entry of a folder with its size and time, to tell whether a run changed it.
snapshot() {
  find "$@" -printf '%p %s %T@\n' 2>/dev/null | sort
}

case "$case_name" in
  # A failed run names its code and its meaning, and the MP log ends with the same verdict.
  verdict)
    make_failing_drive drive
    out=$(run zeproduce drive) && fail "a failing run exited 0"
    last=$(tail -n 1 <<<"$out")
    echo "$last"
    [[ "$last" == "== the run failed: 0x20001011 ZE_ERROR_CONTROLLER_DESCRIPTOR: the controller"* ]] ||
      fail "the run's last line does not name the code: $last"
    logs=(drive-logs/mpLog_*)
    [[ ${#logs[@]} == 1 ]] || fail "one MP log expected, found ${logs[*]}"
    verdict=$(tail -n 1 "${logs[0]}")
    echo "$verdict"
    [[ "$verdict" == *"Result: failed in step SendControllerParameters: 0x20001011 ZE_ERROR_CONTROLLER_DESCRIPTOR: "* ]] ||
      fail "the MP log does not end with the verdict: $verdict"
    ;;

  # Two runs on one drive made by simdrive's defaults: the one that holds the folder produces it,
  # the other says so and stops, and the one MP log holds one run.
  two-runs)
    run simdrive create drive >/dev/null || fail "simdrive create"
    run zeproduce drive >first.out 2>&1 &
    first=$!
    # The second starts once the first holds the folder and has begun the run.
    for _ in $(seq 1 2000); do
      grep -q "^== ZE_Preformat" first.out && break
      kill -0 "$first" 2>/dev/null || break
      sleep 0.005
    done
    run zeproduce drive >second.out 2>&1
    second_status=$?
    wait "$first"
    first_status=$?
    cat first.out second.out
    [[ $first_status == 0 ]] || fail "the first run did not produce the drive ($first_status)"
    [[ $second_status == 1 ]] || fail "the second run exited $second_status, not 1"
    grep -Eq "zeproduce: the drive is in use by another run: zeproduce, pid [0-9]+ \(drive\)" second.out ||
      fail "the second run does not say the drive is in use, and by whom"
    grep -q "ZE_Preformat" second.out && fail "the second run ran"
    logs=(drive-logs/mpLog_*)
    [[ ${#logs[@]} == 1 ]] || fail "one MP log expected, found ${logs[*]}"
    [[ $(grep -c "Result: " "${logs[0]}") == 1 ]] || fail "the MP log holds more than one run"
    grep -q "Result: passed" "${logs[0]}" || fail "the MP log's run did not pass"
    ;;

  # A run that finds the folder held changes nothing in it and makes no logs folder.
  held-folder-unchanged)
    make_failing_drive drive
    exec 9>drive/production.sem
    flock -n 9 || fail "cannot hold the folder's lock file"
    before=$(snapshot drive drive-logs)
    out=$(run zeproduce drive 2>&1) && fail "a run on a held folder exited 0"
    echo "$out"
    [[ "$out" == *"the drive is in use by another run"* ]] || fail "no in-use message"
    [[ "$(snapshot drive drive-logs)" == "$before" ]] || fail "the refused run changed the folder"
    [[ -e drive-logs ]] && fail "the refused run made a logs folder"
    exec 9>&-
    ;;

  # Options that disagree with an existing drive are refused, both values named, the drive
  # untouched; a model without a production class is refused before anything is made.
  options)
    make_failing_drive drive
    before=$(snapshot drive)
    while IFS='|' read -r options expected; do
      # shellcheck disable=SC2086
      out=$(run zeproduce drive $options 2>&1)
      status=$?
      echo "$options -> $status: $out"
      [[ $status == 1 ]] || fail "$options: exit $status, not 1"
      [[ "$out" == *"$expected"* ]] || fail "$options: \"$expected\" missing"
    done <<'EOF'
--model ZE260|--model ZE260 disagrees with the drive, a ZE270
--channels 2|--channels 2 disagrees with the drive, whose flash has 1 channel(s)
--cell tlc|--cell tlc disagrees with the drive, whose blocks of
EOF
    [[ "$(snapshot drive)" == "$before" ]] || fail "a refused run changed the drive"
    [[ -e drive-logs ]] && fail "a refused run made a logs folder"
    out=$(run zeproduce new --model ZE999 2>&1) && fail "an unknown model exited 0"
    echo "$out"
    [[ "$out" == *'model "ZE999" has no production class in the device library (it serves '*ZE270* ]] ||
      fail "the unknown model is not named"
    [[ -e new || -e new-logs ]] && fail "the unknown model left a folder"
    run simdrive create ze130 --model ZE130 >/dev/null || fail "simdrive create ze130"
    out=$(run zeproduce ze130 2>&1) && fail "a ZE130 drive exited 0"
    echo "$out"
    [[ "$out" == *"the drive's model \"ZE130\" has no production class"* ]] ||
      fail "the ZE130 drive's refusal does not name its model"
    [[ "$out" == *"error 0"* ]] && fail "a failure reported as error 0"
    ;;

  # A damaged drive folder: both tools name the damaged file and line, not "nothing answers".
  damaged)
    while IFS='|' read -r file content expected; do
      rm -rf drive drive-logs
      make_failing_drive drive
      mkdir -p "$(dirname "drive/$file")"
      printf "$content" >"drive/$file"
      for tool in zeprobe zeproduce; do
        path=drive
        [[ $tool == zeprobe ]] && path=sim:drive
        out=$(run "$tool" "$path" 2>&1) && fail "$tool on a damaged $file exited 0"
        echo "$tool $file: $out"
        [[ "$out" == *"$expected"* ]] || fail "$tool: \"$expected\" missing"
        [[ "$out" == *"nothing answers"* ]] && fail "$tool says nothing answers"
      done
    done <<'EOF'
drive.ini||drive.ini is empty
drive.ini|[controller]\nmodel = ZE2|drive.ini ends in the middle of line 2
drive.ini|garbage\n|drive.ini, line 1: expected "key = value", got "garbage"
nand/state.ini|garbage\n|nand/state.ini, line 1: expected "key = value", got "garbage"
nand/state.ini||nand/state.ini is empty
EOF
    ;;

  # A trailing separator names the same folder: the logs go beside the drive, not into it.
  trailing-slash)
    make_failing_drive drive
    run zeproduce drive/ >/dev/null 2>&1
    [[ -e drive/-logs ]] && fail "the logs went into the drive as drive/-logs"
    compgen -G "drive-logs/mpLog_*" >/dev/null || fail "no MP log in drive-logs"
    ;;

  *)
    fail "unknown case $case_name"
    ;;
esac
echo "passed: $case_name"
