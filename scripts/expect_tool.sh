#!/bin/bash
# expect_tool.sh STATUS [--has PATTERN]... [--not PATTERN]... -- COMMAND...
# Runs COMMAND (an emulator before it in a cross build) and passes only when it exits with STATUS,
# some line of its output (stdout and stderr together) matches each --has extended regular
# expression, and no line matches a --not one. A tool test checks both what a tool says and the
# status it leaves, which CTest's output patterns alone cannot.
set -u
status=$1
shift
has=()
refused=()
while [[ $# -gt 0 && $1 != -- ]]; do
  case $1 in
    --has) has+=("$2") ;;
    --not) refused+=("$2") ;;
    *) echo "expect_tool.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[[ $# -gt 1 ]] || { echo "expect_tool.sh: no command after --" >&2; exit 2; }
shift
output=$("$@" 2>&1)
got=$?
printf '%s\n' "$output"
failed=0
if [[ $got != "$status" ]]; then
  echo "expect_tool.sh: exit status $got, expected $status" >&2
  failed=1
fi
for pattern in "${has[@]}"; do
  if ! grep -Eq -- "$pattern" <<<"$output"; then
    echo "expect_tool.sh: no line matches: $pattern" >&2
    failed=1
  fi
done
for pattern in "${refused[@]}"; do
  if grep -Eq -- "$pattern" <<<"$output"; then
    echo "expect_tool.sh: a line matches what must not be said: $pattern" >&2
    failed=1
  fi
done
exit $failed
