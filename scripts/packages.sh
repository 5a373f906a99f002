# Sourced by the set-up scripts: the Debian packages the Linux build, its tests
# and the fuzzing need, and a function that installs the packages of a list
# that are not installed yet (as root), with one apt-get update when any are
# missing.
build_packages=(build-essential cmake ninja-build pkg-config binutils
                libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
                mesa-vulkan-drivers
                libgtest-dev glslang-tools glslang-dev spirv-tools clang libclang-rt-14-dev
                libpng-dev ffmpeg
                libglfw3-dev libimgui-dev nlohmann-json3-dev xvfb xauth ccache)

install_missing_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# Sets compiler_cache to the CMake options that put the compiler cache in
# front of the compilers, when it is installed: sources compiled before on
# this machine, in this checkout or another one (paths are taken relative to
# the checkout), are then read back instead of compiled again.
set_compiler_cache() {
  compiler_cache=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
}
