#!/bin/bash
# One station, one run at a time, one serial counter, tried from outside as an operator would: mprun,
# the operator program under its driver and zeproduce on simulated stations, each drive judged by
# simdrive check, every serial read from a drive's PINF page. One case per CTest test:
#   one_station_test.sh CASE BIN_FOLDER PART_FILE [EMULATOR...]
# BIN_FOLDER holds mprun, simdrive, zeproduce and ostrel_station_driver; PART_FILE is the small
# simulated part the station's part database gets; an emulator (a cross build's) runs each tool.
# Two runs at once are ordered by what they leave to see (a lock's holder, a counter that moved),
# never by a sleep; a run that must stay put while another tries is held with SIGSTOP, or, where
# its drives are compared byte for byte, at the lock of the station's file.
set -u
case_name=$1
bin=$2
part=$3
shift 3
emulator=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/one-station.XXXXXX")
children=()
cleanup() {
  local pid
  for pid in "${children[@]}"; do
    kill -CONT "$pid" 2>/dev/null
    kill -KILL "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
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

# Starts a tool in the background, its output in FILE; its process id in $started.
start() {
  local out=$1 tool=$2
  shift 2
  "${emulator[@]}" "$bin/$tool" "$@" >"$out" 2>&1 &
  started=$!
  children+=("$started")
}

# Polls until the command holds, while a process this test started still lives: what it waits
# for can only come from one of them. No bound on real time: a loaded machine only makes it slower
# (CTest's time-out ends a run that hangs).
wait_until() {
  local what=$1
  shift
  local child
  while true; do
    "$@" && return 0
    for child in "${children[@]}"; do
      if kill -0 "$child" 2>/dev/null; then
        sleep 0.01
        continue 2
      fi
    done
    "$@" && return 0
    fail "waited in vain for $what: every process this test started has ended"
  done
}

# Whether the lock file names the process as its holder.
lock_names() {
  grep -qx "$2, pid $3" "$1" 2>/dev/null
}

# A station of DRIVES ZE270 drives of the small part on hubs of four ports, with the part in its
# part database; its setting file sorts by blocks without a copy test.
make_station() {
  local folder=$1 drives=$2 d drive
  run simdrive station create "$folder" --hubs $(((drives + 3) / 4)) --ports 4 --drives "$drives" \
    --model ZE270 >/dev/null || fail "simdrive station create $folder"
  # A station made without --flash already lists the simulator's part; one record of it only.
  grep -q "^\[SIMH64M2" "$folder/FlashDatabase.ini" || cat "$part" >>"$folder/FlashDatabase.ini"
  for d in $(seq 1 "$drives"); do
    drive=$(printf '%s/drives/drive%02u' "$folder" "$d")
    rm -rf "$drive"
    run simdrive create "$drive" --model ZE270 --flash SIMH64M2 --data "$folder" >/dev/null ||
      fail "simdrive create $drive"
  done
  sed -i -e 's/^SortingMode=.*/SortingMode=1/' -e 's/^Initial_CopyTest=.*/Initial_CopyTest=0/' \
    "$folder/setting_file/setting.dat"
}

drive_of() {
  printf '%s/drives/drive%02u' "$1" "$2"
}

# The serial of the drive's PINF page; the case fails unless the drive checks clean at the flash
# and the volume level.
drive_serial() {
  local out
  out=$(run simdrive check "$1" --json --volume --media-type 0 --fs fat32) ||
    fail "$1 does not check clean: $out"
  sed -n 's/.*"serial": "\([^"]*\)".*/\1/p' <<<"$out"
}

# The serial of the drive's PINF page as the flash holds it, whatever state the drive is in;
# empty when it holds none.
flash_serial() {
  run simdrive check "$1" --json 2>/dev/null | sed -n 's/.*"serial": "\([^"]*\)".*/\1/p'
}

# The station's serial counter, as its setting file holds it.
counter() {
  sed -n 's/^serialNumber=\([0-9]*\).*/\1/p' "$1/setting_file/setting.dat"
}

# Every file of a folder with its size, time and bytes' checksum.
snapshot() {
  find "$@" -type f -printf '%p %s %T@\n' | sort
  find "$@" -type f -exec md5sum {} + | sort
}

# Fails unless every serial given is there once.
distinct() {
  local what=$1
  shift
  local repeated
  repeated=$(printf '%s\n' "$@" | sort | uniq -d)
  [[ -z "$repeated" ]] || fail "$what: serials given twice: $repeated"
}

# The byte offset of a FAT32 volume's root directory at LBA 0 of the image, whose root starts
# at cluster 2.
fat32_root() {
  local reserved fats fat_sectors root_cluster
  reserved=$(od -An -tu2 -j14 -N2 "$1")
  fats=$(od -An -tu1 -j16 -N1 "$1")
  fat_sectors=$(od -An -tu4 -j36 -N4 "$1")
  root_cluster=$(od -An -tu4 -j44 -N4 "$1")
  ((root_cluster == 2)) || fail "$1: the root directory is not at cluster 2"
  echo $(((reserved + fats * fat_sectors) * 512))
}

# The two drive folders hold the same files with the same bytes, apart from the time the volume
# was formatted (the volume id in the boot sector and its copy, the label entry's time and date).
same_drive() {
  local a=$1 b=$2 file differ label allowed
  [[ "$(cd "$a" && find . -type f | sort)" == "$(cd "$b" && find . -type f | sort)" ]] ||
    fail "$a and $b hold other files"
  while read -r file; do
    if [[ "$file" == ./lba.img ]]; then
      # The label is the first entry of the root directory (cluster 2, after the reserved
      # sectors and the FATs); cmp counts bytes from 1.
      label=$(fat32_root "$a/$file")
      allowed=" 68 69 70 71 3140 3141 3142 3143 $((label + 23)) $((label + 24)) $((label + 25)) $((label + 26)) "
      differ=$(cmp -l "$a/$file" "$b/$file" | awk '{print $1}' | while read -r at; do
        [[ "$allowed" == *" $at "* ]] || echo "$at"
      done)
    else
      differ=$(cmp "$a/$file" "$b/$file" 2>&1)
    fi
    [[ -z "$differ" ]] || fail "$a/$file differs from a run alone: $(head -n 3 <<<"$differ")"
  done < <(cd "$a" && find . -type f | sort)
}

case "$case_name" in
  # Two mprun started together on one station: the one that holds the station runs, its 16
  # drives pass and check clean with 16 distinct serials; the other exits 1 naming it and
  # touches nothing: every drive's files are those of a run alone on a copy of the station (the
  # serials fixed by port, so that the two runs give each drive the same one), which runs at the
  # same time beside it, a station of its own.
  two-runs)
    make_station contest/station 16
    sed -i 's/^SNType=.*/SNType=1/' contest/station/setting_file/setting.dat
    mkdir alone && cp -a contest/station alone/station
    start alone.out mprun alone/station
    alone=$started
    # The run that takes the station waits at its first read of the station's file, whose lock
    # (the simulator's, for station.ini) the test holds until the other has tried: nothing of the
    # run it makes differs for the wait.
    exec 8>>contest/station/.lock
    flock 8 || fail "cannot hold the station file's lock"
    start first.out mprun contest/station
    first=$started
    start second.out mprun contest/station
    second=$started
    lock=contest/station/locks/ZEWKOstrel.sem
    holds() { lock_names "$lock" mprun "$first" || lock_names "$lock" mprun "$second"; }
    wait_until "one run to hold the station" holds
    if lock_names "$lock" mprun "$first"; then
      winner=$first loser=$second winner_out=first.out loser_out=second.out
    else
      winner=$second loser=$first winner_out=second.out loser_out=first.out
    fi
    wait "$loser"
    loser_status=$?
    exec 8>&-
    wait "$winner"
    winner_status=$?
    wait "$alone"
    alone_status=$?
    cat "$loser_out"
    tail -n 17 "$winner_out"
    [[ $loser_status == 1 ]] || fail "the second run exited $loser_status, not 1"
    grep -qx "mprun: the run cannot start: the station is in use by another run: mprun, pid $winner" \
      "$loser_out" || fail "the second run does not name the first"
    grep -q "^port" "$loser_out" && fail "the second run ran a port"
    [[ $winner_status == 0 ]] || fail "the run that held the station exited $winner_status"
    grep -q "^16 of 16 ports passed" "$winner_out" || fail "not every port passed"
    [[ $alone_status == 0 ]] || fail "the run alone exited $alone_status"
    # Compared before the check, whose reads the drives count.
    for d in $(seq 1 16); do
      same_drive "$(drive_of contest/station "$d")" "$(drive_of alone/station "$d")"
    done
    serials=()
    for d in $(seq 1 16); do serials+=("$(drive_serial "$(drive_of contest/station "$d")")"); done
    [[ ${#serials[@]} == 16 ]] || fail "16 serials expected"
    distinct "two runs together" "${serials[@]}"
    ;;

  # The operator program (under its driver, which wants a drive on every port) holds the
  # station: mprun is refused naming it and changes nothing; then mprun holds it and the program
  # is refused the same way.
  window)
    make_station st 16
    start driver.out ostrel_station_driver st --screenshot "$work/window.png"
    driver=$started
    wait_until "the window to hold the station" lock_names st/locks/ZEWKOstrel.sem ostrel "$driver"
    kill -STOP "$driver"
    before=$(snapshot st)
    run mprun st >refused.out 2>&1
    status=$?
    after=$(snapshot st)
    kill -CONT "$driver"
    cat refused.out
    [[ $status == 1 ]] || fail "mprun on the window's station exited $status, not 1"
    grep -qx "mprun: the run cannot start: the station is in use by another run: ostrel, pid $driver" \
      refused.out || fail "mprun does not name the window"
    [[ "$before" == "$after" ]] || fail "the refused mprun changed the station"
    wait "$driver" || fail "the window's run failed: $(tail -n 20 driver.out)"
    grep -q "^PASSED" driver.out || fail "the window's run did not pass"

    start mprun.out mprun st
    runner=$started
    wait_until "mprun to hold the station" lock_names st/locks/ZEWKOstrel.sem mprun "$runner"
    kill -STOP "$runner"
    before=$(snapshot st)
    run ostrel_station_driver st --screenshot "$work/refused.png" >refused.out 2>&1
    status=$?
    after=$(snapshot st)
    kill -CONT "$runner"
    cat refused.out
    [[ $status == 1 ]] || fail "the window on mprun's station exited $status, not 1"
    grep -q "the station is in use by another run: mprun, pid $runner" refused.out ||
      fail "the window does not name mprun"
    [[ "$before" == "$after" ]] || fail "the refused window changed the station"
    [[ -e refused.png ]] && fail "the refused window ran"
    wait "$runner" || fail "mprun failed: $(tail -n 5 mprun.out)"
    ;;

  # zeproduce holds one drive (stuck on a flash that stays busy): that port is not started and
  # names it, the other 15 pass with distinct serials, and zeproduce holds its drive throughout.
  zeproduce-holds)
    make_station st 16
    held=$(drive_of st 5)
    rm -rf "$held"
    run simdrive create "$held" --model ZE270 --flash SIMH64M2 --data st --fault "NAND:8=busy" \
      >/dev/null || fail "simdrive create $held"
    start zeproduce.out zeproduce "$held"
    producer=$started
    wait_until "zeproduce to hold its drive" lock_names "$held/production.sem" zeproduce "$producer"
    run mprun st >mprun.out 2>&1
    status=$?
    tail -n 17 mprun.out
    [[ $status == 1 ]] || fail "mprun exited $status, not 1"
    kill -0 "$producer" 2>/dev/null || fail "zeproduce ended before mprun did"
    lock_names "$held/production.sem" zeproduce "$producer" || fail "zeproduce let its drive go"
    grep -qx "port  5 sim:.*/drive05: NOT STARTED: the drive is in use by another run: zeproduce, pid $producer" \
      mprun.out || fail "port 5 does not say who holds its drive"
    grep -Eq "^port  5  [0-9]{2}:[0-9]{2} " mprun.out && fail "port 5 ran"
    grep -q "^15 of 16 ports passed" mprun.out || fail "not every other port passed"
    serials=()
    for d in $(seq 1 16); do
      [[ $d == 5 ]] && continue
      serials+=("$(drive_serial "$(drive_of st "$d")")")
    done
    distinct "beside zeproduce" "${serials[@]}"
    ;;

  # One station used as people use it: mprun on port 1, mprun on port 2 with a work folder of
  # its own, the window on all 16 ports, mprun killed with SIGKILL once it has given serials,
  # mprun again. Every serial any drive carried appears once over the whole sequence, and the
  # counter file only grows.
  sequence)
    make_station st 16
    serials=()
    counters=("$(counter st)")
    run mprun st --port 1 >1.out 2>&1 || fail "mprun --port 1: $(tail -n 3 1.out)"
    serials+=("$(drive_serial "$(drive_of st 1)")")
    counters+=("$(counter st)")
    run mprun st --port 2 --work "$work/W2" >2.out 2>&1 || fail "mprun --port 2: $(tail -n 3 2.out)"
    serials+=("$(drive_serial "$(drive_of st 2)")")
    counters+=("$(counter st)")
    run ostrel_station_driver st --screenshot "$work/window.png" >3.out 2>&1 ||
      fail "the window: $(tail -n 20 3.out)"
    declare -A shown
    for d in $(seq 1 16); do
      shown[$d]=$(drive_serial "$(drive_of st "$d")")
      serials+=("${shown[$d]}")
    done
    counters+=("$(counter st)")
    before_kill=$(counter st)
    start 4.out mprun st
    killed=$started
    # Killed once half the ports have their serials: some of them are on the flash already.
    moved() { [[ $((10#$(counter st))) -ge $((10#$before_kill + 8)) ]]; }
    wait_until "the run to give serials" moved
    kill -KILL "$killed"
    wait "$killed"
    counters+=("$(counter st)")
    for d in $(seq 1 16); do
      serial=$(flash_serial "$(drive_of st "$d")")
      [[ -n "$serial" && "$serial" != "${shown[$d]}" ]] && serials+=("$serial")
    done
    run mprun st >5.out 2>&1 || fail "mprun after the kill: $(tail -n 17 5.out)"
    for d in $(seq 1 16); do serials+=("$(drive_serial "$(drive_of st "$d")")"); done
    counters+=("$(counter st)")
    echo "serials: ${serials[*]}"
    echo "counter: ${counters[*]}"
    distinct "the sequence" "${serials[@]}"
    for ((i = 1; i < ${#counters[@]}; ++i)); do
      [[ $((10#${counters[i]})) -ge $((10#${counters[i - 1]})) ]] ||
        fail "the counter went back from ${counters[i - 1]} to ${counters[i]}"
    done
    for serial in "${serials[@]}"; do
      [[ $((10#$serial)) -lt $((10#${counters[-1]})) ]] ||
        fail "serial $serial is not behind the counter ${counters[-1]}"
    done
    ;;

  # A part database fixed between two runs: the second run uses the fixed one.
  fixed-database)
    make_station st 1
    cp st/FlashDatabase.ini fixed.ini
    sed -i '/^\[SIMH64M2-/,$d' st/FlashDatabase.ini
    run mprun st >1.out 2>&1 && fail "a run without the drive's part passed"
    cat 1.out
    grep -q "^port  1 .*: NOT STARTED: the part database has no flash of ID " 1.out ||
      fail "the first run does not miss the part"
    cp fixed.ini st/FlashDatabase.ini
    run mprun st >2.out 2>&1 || fail "the run after the fix: $(tail -n 3 2.out)"
    tail -n 2 2.out
    [[ $(drive_serial "$(drive_of st 1)") == 0000000001 ]] || fail "the drive's serial"
    ;;

  *)
    fail "no case $case_name"
    ;;
esac
echo "passed: $case_name"
