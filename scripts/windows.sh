#!/usr/bin/env bash
# Builds the Windows x64 plugin (QelShardwaltz.dll) with mingw-w64, checks
# what the DLL imports and exports, and runs the Windows tests under Wine on
# an Xvfb display. Debian 12, as root. Everything goes to build-win/ (or
# $QEL_WIN_BUILD_DIR); extra arguments go to CMake. QEL_WIN_TESTS=0 builds
# and checks the DLL without running the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QEL_WIN_BUILD_DIR:-build-win}
step_start=$SECONDS
step_done() {
  echo "windows: $1 in $((SECONDS - step_start)) s"
  step_start=$SECONDS
}

# ---- packages ----------------------------------------------------------------
packages=(cmake ninja-build ccache dpkg-dev googletest g++-mingw-w64-x86-64-posix
          wine wine64 xvfb libgl1 libgl1-mesa-dri
          libxrender1 libxrandr2 libxi6 libxcursor1 libxfixes3 libxcomposite1 libxinerama1 libxxf86vm1)
. scripts/packages.sh
install_missing_packages "${packages[@]}"
set_compiler_cache
step_done "packages ready"

# ---- build -------------------------------------------------------------------
glew_prefix="$build_dir/deps/glew"
scripts/glew-mingw.sh "$glew_prefix"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DGLEW_DIR="$(realpath "$glew_prefix")/lib/cmake/glew" -DQEL_WERROR=ON -DQEL_BUILD_TESTS=ON \
  "${compiler_cache[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j2
step_done "built"

# ---- what the DLL imports and exports ------------------------------------------
dll="$build_dir/QelShardwaltz.dll"
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
if ! x86_64-w64-mingw32-objdump -f "$dll" | grep -q 'file format pei-x86-64'; then
  echo "windows: $dll is not a 64-bit Windows DLL" >&2
  exit 1
fi
imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$dump")
unexpected=()
for name in $imports; do
  case "${name,,}" in
    kernel32.dll | opengl32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
    *) unexpected+=("$name") ;;
  esac
done
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^[[:space:]]*$/p' <<<"$dump" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort | tr '\n' ' ')
echo "windows: $dll imports: $(tr '\n' ' ' <<<"$imports")"
echo "windows: $dll exports: $exports"
if [ ${#unexpected[@]} -gt 0 ]; then
  echo "windows: the DLL imports ${unexpected[*]}: only KERNEL32, OPENGL32 and the C runtime are allowed" >&2
  exit 1
fi
if [ "$exports" != "SetLogCallback plugMain " ]; then
  echo "windows: the DLL must export exactly plugMain and SetLogCallback" >&2
  exit 1
fi
# The version resource (what Windows shows in the file's properties) carries
# the project's version.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
resource=$(strings -el -n 3 "$dll")
for key in FileVersion ProductVersion; do
  value=$(grep -A1 -x "$key" <<<"$resource" | sed -n 2p)
  if [ "$value" != "$version" ]; then
    echo "windows: the DLL's $key is '$value', not the project's version $version" >&2
    exit 1
  fi
done
echo "windows: $dll version resource: $version"

if [ "${QEL_WIN_TESTS:-1}" = 0 ]; then
  exit 0
fi

# ---- the tests under Wine ---------------------------------------------------------
# Wine gets its own prefix and an Xvfb display; its output goes to files, and
# every Wine helper is ended afterwards so that none holds a pipe open.
run_dir="$(realpath "$build_dir")/wine"
mkdir -p "$run_dir"
rm -f "$run_dir/display"
export WINEPREFIX="$run_dir/prefix" WINEARCH=win64 WINEDEBUG=fixme-all
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$run_dir/display" >"$run_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$run_dir/display" ] && break
  sleep 0.1
done
if [ ! -s "$run_dir/display" ]; then
  echo "windows: Xvfb did not start:" >&2
  cat "$run_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$run_dir/display")"

tests="$build_dir/windows_tests.exe"
if [ ! -f "$tests" ]; then
  echo "windows: $tests was not built (are GoogleTest's sources in /usr/src/googletest?)" >&2
  exit 1
fi
status=0
timeout 600 wine "$tests" >"$run_dir/tests.log" 2>"$run_dir/wine.log" </dev/null || status=$?
wineserver -k >/dev/null 2>&1 || true
step_done "tests ran under Wine (status $status; Wine's messages in $run_dir/wine.log)"
if [ "$status" -ne 0 ]; then
  tail -n 20 "$run_dir/wine.log" >&2
fi
cat "$run_dir/tests.log"
if ! tail -n1 "$run_dir/tests.log" | grep -q 'passed, 0 failed'; then
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
