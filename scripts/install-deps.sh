#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that one use of the project needs; only missing
# ones are installed.
#   scripts/install-deps.sh run     what running the installed host needs
#   scripts/install-deps.sh build   what building the host needs (-DBUILD_TESTING=OFF)
#   scripts/install-deps.sh         everything: running, building, testing and benchmarks
# Several groups may be named at once: scripts/install-deps.sh build run.
set -euo pipefail

# Running: the shared libraries the host links, and the default opener of files and links.
run_packages=(
  libcurl4 liburiparser1 libplist3 xdg-utils
)
# Building the host: both compilers the project is built with, and the headers of its libraries.
build_packages=(
  g++ clang cmake ninja-build pkg-config
  libcurl4-openssl-dev liburiparser-dev libplist-dev nlohmann-json3-dev
)
# Testing and benchmarks (BUILD_TESTING, on by default), and the formatter of the sources.
test_packages=(
  clang-format curl libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  libclang-rt-14-dev
)

packages=()
for group in "${@:-all}"; do
  case "$group" in
    run) packages+=("${run_packages[@]}") ;;
    build) packages+=("${build_packages[@]}") ;;
    all) packages+=("${run_packages[@]}" "${build_packages[@]}" "${test_packages[@]}") ;;
    *)
      echo "usage: $0 [run|build|all ...]" >&2
      exit 2
      ;;
  esac
done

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
