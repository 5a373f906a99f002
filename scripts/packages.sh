# Sourced by the set-up scripts: the Debian packages the Linux build, its tests
# and the fuzzing need, and a function that installs the packages of a list
# that are not installed yet (as root), with one apt-get update when any are
# missing.
build_packages=(build-essential cmake ninja-build pkg-config binutils
                libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
                mesa-vulkan-drivers
                libgtest-dev glslang-tools glslang-dev spirv-tools clang libclang-rt-14-dev
                libpng-dev ffmpeg
                libglfw3-dev libimgui-dev nlohmann-json3-dev xvfb xauth)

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
