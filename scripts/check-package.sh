#!/usr/bin/env bash
# The builds a packager makes, as the README's Install paragraph gives them: plain Release builds
# (no preset, so warnings are not errors) with GCC and with Clang, a build without the tests
# that never looks for GoogleTest, Google Benchmark or cpp-httplib, and an install into a
# staging folder whose binary, started from another folder, finds its bundle.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=build/package
rm -rf "$out"

echo "=== plain Release build, GCC"
CXX=g++ cmake -S . -B "$out/gcc" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/gcc" --parallel

echo "=== plain Release build, Clang"
CXX=clang++ cmake -S . -B "$out/clang" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/clang" --parallel

echo "=== Release build without the tests, with Ninja, installed into a staging folder"
CXX=g++ cmake -S . -B "$out/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_INSTALL_PREFIX=/usr --no-warn-unused-cli >/dev/null
if grep -qiE '^(HTTPLIB|GTest|benchmark)_' "$out/host/CMakeCache.txt"; then
  echo "a build without the tests looked for a test dependency" >&2
  exit 1
fi
cmake --build "$out/host"
DESTDIR="$root/$out/stage" cmake --install "$out/host" >/dev/null
installed="$root/$out/stage/usr/bin/tessavore-host"
[ -f "$out/stage/usr/share/tessavore/Tessavore.app/Info.plist" ]
# The reference that --help names, under the prefix.
reference=$("$installed" --help | tr '\n' ' ' | sed -nE 's/.*installed as ([^ ]+) under the install prefix.*/\1/p')
if [ -z "$reference" ] || [ ! -f "$out/stage/usr/$reference" ]; then
  echo "the reference that --help names ($reference) is not installed" >&2
  exit 1
fi

# The figures of the project's version: major.minor.patch, then the build number.
version=$(sed -nE 's/^project\(tessavore VERSION ([0-9]+\.[0-9]+\.[0-9]+)\.([0-9]+).*/\1/p' CMakeLists.txt)
build=$(sed -nE 's/^project\(tessavore VERSION ([0-9]+\.[0-9]+\.[0-9]+)\.([0-9]+).*/\2/p' CMakeLists.txt)
call='{"op":"call","id":1,"module":"TVAppUpdate","method":"getInstalledVersion"}'
answer=$(cd / && echo "$call" | "$installed" --opener none 2>"$root/$out/installed.err" | tail -n 1)
expected="{\"event\":\"resolve\",\"id\":1,\"value\":{\"build\":$build,\"version\":\"$version\"}}"
if [ "$answer" != "$expected" ] || [ -s "$out/installed.err" ]; then
  echo "the installed host answered $answer (wanted $expected)" >&2
  cat "$out/installed.err" >&2
  exit 1
fi
echo "installed host: $answer"
