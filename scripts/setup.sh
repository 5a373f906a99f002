#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), then configures and
# builds into build/ (or $QEL_BUILD_DIR). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
install_missing_packages "${build_packages[@]}"
set_compiler_cache

build_dir=${QEL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler_cache[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
