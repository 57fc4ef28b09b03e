#!/bin/bash
# mprun tried as an operator would, each case a failure that must be named by its cause: the
# operator's stop, a station folder on a read-only or full disk, station files cut or lost. One
# case per CTest test:
#   mprun_cause_test.sh CASE BIN_FOLDER PART_FILE [EMULATOR...]
# BIN_FOLDER holds mprun and simdrive; PART_FILE is the small simulated part the station's part
# database gets; an emulator (a cross build's) runs each tool. Exit status 77: the case needs a
# mount namespace this host does not give.
set -u
case_name=$1
bin=$2
part=$3
shift 3
emulator=("$@")
repo=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mprun-cause.XXXXXX")
child=
cleanup() {
  [[ -n $child ]] && kill -KILL "$child" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# A cross build's tools run through its emulator: each case starts them by path, some through
# other programs, so each gets a small starter of that name.
if ((${#emulator[@]} > 0)); then
  mkdir -p "$work/tools"
  for tool in mprun simdrive; do
    {
      printf '#!/bin/bash\nexec'
      printf ' %q' "${emulator[@]}" "$bin/$tool"
      printf ' "$@"\n'
    } >"$work/tools/$tool"
    chmod +x "$work/tools/$tool"
  done
  bin=$work/tools
fi

fail() {
  echo "FAILED: $*"
  exit 1
}

# A station of DRIVES ZE270 drives of the small part, with the part in its part database; its
# setting file sorts by blocks without a copy test.
make_station() {
  local folder=$1 drives=$2 d drive
  "$bin/simdrive" station create "$folder" --hubs 1 --ports 4 --drives "$drives" \
    --model ZE270 >/dev/null || fail "simdrive station create $folder"
  # A station made without --flash already lists the simulator's part; one record of it only.
  grep -q "^\[SIMH64M2" "$folder/FlashDatabase.ini" || cat "$part" >>"$folder/FlashDatabase.ini"
  for d in $(seq 1 "$drives"); do
    drive=$(printf '%s/drives/drive%02u' "$folder" "$d")
    rm -rf "$drive"
    "$bin/simdrive" create "$drive" --model ZE270 --flash SIMH64M2 --data "$folder" >/dev/null ||
      fail "simdrive create $drive"
  done
  sed -i -e 's/^SortingMode=.*/SortingMode=1/' -e 's/^Initial_CopyTest=.*/Initial_CopyTest=0/' \
    "$folder/setting_file/setting.dat"
}

# Every file of a station with its bytes' checksum, but for its lock's file, which every run
# leaves behind.
snapshot() {
  find "$1" -path "$1/locks" -prune -o -type f -exec md5sum {} + | sort
}

# The output holds a line matching the pattern / none.
has() { grep -Eq -- "$2" "$1" || fail "no line matches: $2"; }
lacks() { ! grep -Eq -- "$2" "$1" || fail "a line matches: $2"; }

# A run refused before it starts: exit status 1, the reason, and nothing of the station changed.
refused() {
  local station=$1 reason=$2
  shift 2
  local before
  before=$(snapshot "$station")
  "$bin/mprun" "$station" "$@" >out.txt 2>&1
  local status=$?
  cat out.txt
  ((status == 1)) || fail "mprun ended with $status, not 1"
  has out.txt "^mprun: the run cannot start: $reason"
  lacks out.txt "^port "
  [[ "$(snapshot "$station")" == "$before" ]] || fail "the refused run changed the station"
}

case $case_name in
  operator_stop)
    # Stopped while port 1 formats: each port that had not passed fails once, named as the
    # operator's stop; nothing else is blamed. Not under an emulator: there the 32-bit mprun
    # aborts on the signal ("Resource deadlock avoided"), a fault not yet understood, which this
    # case must not hide as a pass.
    ((${#emulator[@]} == 0)) || { echo "not run under an emulator"; exit 77; }
    make_station station 2
    mkfifo steps
    "$bin/mprun" station >steps 2>&1 &
    child=$!
    stopped=0
    while IFS= read -r line; do
      echo "$line" >>out.txt
      if ((stopped == 0)) && [[ $line =~ ^port\ \ 1\ \ [0-9]{2}:[0-9]{2}\ Format$ ]]; then
        kill -INT "$child"
        stopped=1
      fi
    done <steps
    wait "$child"
    status=$?
    child=
    cat out.txt
    ((stopped == 1)) || fail "port 1 never formatted"
    ((status == 1)) || fail "mprun ended with $status, not 1"
    has out.txt '^port  1 .*drive01: FAIL "[^"]+" \([0-9]+, code 0x[0-9A-F]{8}\) \[stopped by the operator\]'
    for port in 1 2; do
      fails=$(grep -cE "^port  $port  [0-9]{2}:[0-9]{2} FAIL" out.txt)
      ((fails <= 1)) || fail "port $port failed $fails times"
      grep -E "^port  $port .*drive0$port: " out.txt | grep -Eq 'PASS|\[stopped by the operator\]' ||
        fail "port $port's verdict names no stop"
    done
    has out.txt '^[0-9] of 2 ports passed, .*; stopped by the operator$'
    # The port's MP log keeps the cause beside its own lines.
    log=$(sed -n 's/^port  1 .*drive01: FAIL.*, MP log \(.*\)$/\1/p' out.txt)
    [[ -f $log ]] || fail "port 1 names no MP log it wrote"
    grep -q "Fail cause: stopped by the operator$" "$log" || fail "$log names no cause"
    ;;
  read_only_station)
    make_station station 1
    "$repo/scripts/with_host_disk.sh" read-only station -- \
      "$repo/scripts/expect_tool.sh" 1 \
      --has "^mprun: the run cannot start: the station folder station cannot be written: Read-only file system$" \
      --not "^port " --not "no drive on port" \
      -- "$bin/mprun" station --port 1 --work "$work/run"
    status=$?
    ((status == 77)) && exit 77
    ((status == 0)) || fail "mprun did not name the read-only station folder"
    ;;
  full_station_disk)
    # The disk under the station has no room left: said before anything runs, with the system's
    # reason, and nothing of the station changed.
    make_station station 1
    size=$(($(du -sk station | cut -f1) + 512))
    before=$(snapshot station)
    "$repo/scripts/with_host_disk.sh" "full:${size}k" station -- bash -c \
      'dd if=/dev/zero of=station/filler bs=4k 2>/dev/null; "$0" station --port 1 --work "$1"
       status=$?; rm station/filler; exit $status' "$bin/mprun" "$work/run" >out.txt 2>&1
    status=$?
    cat out.txt
    ((status == 77)) && exit 77
    ((status == 1)) || fail "mprun ended with $status, not 1"
    has out.txt "^mprun: the run cannot start: the station folder station cannot be written: No space left on device$"
    lacks out.txt "^port "
    [[ "$(snapshot station)" == "$before" ]] || fail "the refused run changed the station"
    ;;
  cut_setting_file)
    # Cut in half: no drive may be given a serial from it.
    make_station station 1
    setting=station/setting_file/setting.dat
    head -c $(($(stat -c %s $setting) / 2)) $setting >half && mv half $setting
    refused station "setting.dat lacks its serial settings \(.*serialNumber\)"
    has out.txt "^mprun: setting.dat lacks [0-9]+ of the keys it should hold, the first: "
    # Random bytes are no setting file.
    head -c 2000 /dev/urandom | tr -d '[]' >$setting
    refused station 'setting.dat is not a setting file: it has no "Setting" section'
    ;;
  lost_config)
    # Without SETTING.SET the window says "Lost setting.set.", and so does mprun; the run goes on
    # with every default. Random bytes in its place are named too.
    make_station station 1
    rm station/SETTING.SET
    "$bin/mprun" station --port 1 >out.txt 2>&1
    cat out.txt
    has out.txt '^mprun: Lost setting\.set\.$'
    # SaveMPLog is SETTING.SET's: without the file, no MP log.
    has out.txt '^port  1 .*drive01: PASS, .*, no MP log \(SaveMPLog=0\)$'
    [[ "$(grep -nm1 '^port ' out.txt | cut -d: -f1)" -gt "$(grep -n 'Lost setting' out.txt | cut -d: -f1)" ]] ||
      fail "the finding came after a port started"
    head -c 700 /dev/urandom | tr -d '[]' >station/SETTING.SET
    "$bin/mprun" station --port 1 --quiet >out.txt 2>&1
    cat out.txt
    has out.txt '^mprun: SETTING\.SET has no "Config" section: every start-up value is its default$'
    has out.txt '^port  1 .*drive01: '
    ;;
  cut_part_database)
    # The part database ends at "Blocks=" of the drives' part: the record is named with the key
    # it lacks before any port starts.
    make_station station 1
    database=station/FlashDatabase.ini
    at=$(grep -n '^Blocks=' $database | tail -1 | cut -d: -f1)
    head -n "$at" $database | sed '$ s/=.*/=/' >cut && mv cut $database
    "$bin/mprun" station --port 1 >out.txt 2>&1
    cat out.txt
    has out.txt '^mprun: FlashDatabase\.ini \[[^]]+\] lacks [0-9]+ of the keys the device needs, the first: Blocks$'
    ;;
  *)
    fail "no case $case_name"
    ;;
esac
echo "passed: $case_name"
