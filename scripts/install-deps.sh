#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
  g++ cmake make ninja-build ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-multilib qemu-user
  libudev-dev
  dosfstools
  mtools
  exfatprogs exfat-fuse ntfs-3g fdisk
  clang
  libclang-rt-14-dev
  libwxgtk3.2-dev xvfb xauth x11-utils fonts-wqy-zenhei
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
