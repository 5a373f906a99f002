#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), then configures and
# builds into build/ (or $QEL_BUILD_DIR). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config binutils
          libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
          libgtest-dev glslang-tools clang libclang-rt-14-dev
          libpng-dev ffmpeg
          libglfw3-dev libimgui-dev nlohmann-json3-dev xvfb xauth)
. scripts/packages.sh
install_missing_packages "${packages[@]}"

build_dir=${QEL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
