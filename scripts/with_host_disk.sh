#!/bin/bash
# with_host_disk.sh read-only FOLDER -- COMMAND...
# with_host_disk.sh full:SIZE FOLDER -- COMMAND...
# Runs COMMAND with FOLDER on a host disk a test makes fail, in a mount namespace of its own:
# nothing outside the command sees the mount, and nothing stays mounted when it ends.
#   read-only   FOLDER is mounted read-only.
#   full:SIZE   FOLDER is a fresh tmpfs of SIZE bytes (a number with k or m allowed) holding a copy
#               of what the folder held; what the command left in it is copied back when it ends,
#               so that a later run on the real folder (the disk with room again) goes on from it.
# Leaves COMMAND's exit status; 77 when this host gives no mount namespace (the test is skipped).
set -u
mode=$1
folder=$2
[[ $3 == -- ]] || { echo "with_host_disk.sh: -- must come before the command" >&2; exit 2; }
shift 3
if ! unshare -rm true 2>/dev/null; then
  echo "with_host_disk.sh: no mount namespace on this host: skipped"
  exit 77
fi
folder=$(realpath "$folder")
case $mode in
  read-only)
    exec unshare -rm bash -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 77
                              shift; exec "$@"' with_host_disk "$folder" "$@"
    ;;
  full:*)
    size=${mode#full:}
    saved=$(mktemp -d)
    trap 'rm -rf "$saved"' EXIT
    unshare -rm bash -c '
      folder=$1 size=$2 saved=$3
      shift 3
      mount --bind "$folder" "$saved" || exit 77
      mount -t tmpfs -o "size=$size,mode=$(stat -c %a "$saved")" tmpfs "$folder" || exit 77
      copy() { find "$1" -mindepth 1 -maxdepth 1 -exec cp -a {} "$2/" \; ; }
      copy "$saved" "$folder" || { echo "with_host_disk.sh: the folder does not fit $size" >&2; exit 2; }
      "$@"
      status=$?
      # What the command left, back onto the real folder.
      find "$saved" -mindepth 1 -maxdepth 1 -exec rm -rf {} + && copy "$folder" "$saved"
      exit $status' with_host_disk "$folder" "$size" "$saved" "$@"
    ;;
  *)
    echo "with_host_disk.sh: the mode is read-only or full:SIZE, not $mode" >&2
    exit 2
    ;;
esac
