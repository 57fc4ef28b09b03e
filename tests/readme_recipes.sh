#!/usr/bin/env bash
# Runs the README's recipes as they are written: every indented command line of the sections
# "On a fresh machine" (the main job) and "Recipes" (one recipe under each "###" heading), each
# recipe in an empty folder of its own with the build's programs first on the path. A line that
# opens a window and leaves it to the user (quillet_station, --interactive) must show a window of
# its own on the display and still be running once it does; it is then ended. Every other line
# must exit 0. Each recipe is told by its heading, with the line that failed and the end of its
# output.
#
#   readme_recipes.sh <source folder> <bin folder> <work folder> [--main-job]
#
# The main job (scripts/run.sh) builds build/default of the source folder and runs in the source
# folder's out/run/station: it runs only with --main-job, which the default build's test gives.
set -u
source=$1
bin=$(realpath -- "$2")
work=$3
main_job=${4:-}
readme=$source/README.md
# How long a window left to the user may take to show itself (real seconds: the program's start
# is real work, and the bound is far above it).
window_seconds=120

# The named top-level windows shown on the display, one id a line.
named_windows() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ && $2 != "(has" { print $1 }'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && echo "$id"
  done | sort
}

export PATH=$bin:$PATH
rm -rf "$work"
mkdir -p "$work"

# The recipes: "name<TAB>command" lines, in the order of the file.
recipes=$(awk '
  /^## / { section = substr($0, 4); recipe = (section == "On a fresh machine") ? "the main job" : ""; next }
  /^### / { if (section == "Recipes") recipe = substr($0, 5); next }
  /^    [^ ]/ {
    if ((section == "On a fresh machine" || section == "Recipes") && recipe != "") {
      print recipe "\t" substr($0, 5)
    }
  }' "$readme")
if [[ -z $recipes ]]; then
  echo "FAILED: no recipe found in $readme" >&2
  exit 1
fi

failed=0
count=0
names=$(cut -f1 <<<"$recipes" | awk '!seen[$0]++')
while IFS= read -r name; do
  count=$((count + 1))
  folder=$work/recipe$count
  mkdir -p "$folder"
  if [[ $name == "the main job" && $main_job != --main-job ]]; then
    echo "recipe \"$name\": not run here (scripts/run.sh builds build/default; its test runs it)"
    continue
  fi
  ok=1
  line_number=0
  while IFS=$'\t' read -r recipe command; do
    [[ $recipe == "$name" ]] || continue
    line_number=$((line_number + 1))
    log=$folder/line$line_number.log
    # The repository's scripts run from the repository, as the README gives them.
    where=$folder
    [[ $command == scripts/* ]] && where=$source
    if [[ $command == quillet_station* || $command == *--interactive* ]]; then
      before=$(named_windows)
      (cd "$where" && exec timeout "$window_seconds" bash -c "$command") >"$log" 2>&1 </dev/null &
      program=$!
      shown=""
      while kill -0 "$program" 2>/dev/null; do
        shown=$(comm -13 <(echo "$before") <(named_windows))
        [[ -n $shown ]] && break
        sleep 1
      done
      if [[ -n $shown ]] && kill -0 "$program" 2>/dev/null; then
        echo "  $command: its window is shown and waits for its user (ended)"
        xwininfo -id "$(head -n 1 <<<"$shown")" 2>/dev/null | sed -n 's/^xwininfo: /    /p'
        kill -TERM "$program"
        wait "$program"
      else
        wait "$program"
        status=$?
        ok=0
        echo "FAILED: recipe \"$name\", line $line_number: $command" >&2
        if [[ $status == 124 ]]; then
          echo "  showed no window in $window_seconds s; its output:" >&2
        else
          echo "  ended with $status instead of waiting for its user; its output:" >&2
        fi
        tail -n 20 "$log" | sed 's/^/    /' >&2
        break
      fi
    else
      (cd "$where" && bash -c "$command") >"$log" 2>&1 </dev/null
      status=$?
      if [[ $status != 0 ]]; then
        ok=0
        echo "FAILED: recipe \"$name\", line $line_number: $command" >&2
        echo "  exit status $status; the end of its output:" >&2
        tail -n 20 "$log" | sed 's/^/    /' >&2
        break
      fi
      echo "  $command: ok"
    fi
  done <<<"$recipes"
  if [[ $ok == 1 ]]; then
    echo "recipe \"$name\": ok"
  else
    failed=1
  fi
done <<<"$names"
exit $failed
