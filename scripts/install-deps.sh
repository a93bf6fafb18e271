#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the build, the host and the tests need.
# Idempotent: only missing packages are installed.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config clang-format curl
  libcurl4-openssl-dev liburiparser-dev libplist-dev nlohmann-json3-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
