#!/usr/bin/env bash
# Builds GLEW for Windows x64 as a static library (GLEW_STATIC) with mingw-w64,
# from Debian's GLEW source package, into PREFIX (default build-win/deps/glew):
#   PREFIX/include/GL/*.h, PREFIX/lib/libglew32s.a, PREFIX/lib/cmake/glew/glew-config.cmake
# CMake finds it with -DGLEW_DIR=PREFIX/lib/cmake/glew. Debian 12, as root;
# the compiler and dpkg-dev must be installed (scripts/windows.sh does that).
# A finished build is kept and reused.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$(realpath -m "${1:-build-win/deps/glew}")
cc=${QEL_MINGW_CC:-x86_64-w64-mingw32-gcc-posix}
ar=${QEL_MINGW_AR:-x86_64-w64-mingw32-ar}

if [ -f "$prefix/lib/libglew32s.a" ] && [ -f "$prefix/lib/cmake/glew/glew-config.cmake" ]; then
  exit 0
fi

# apt-get source needs a deb-src entry: mirror the configured deb sources.
have_deb_src() {
  grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}
if ! have_deb_src; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      > /etc/apt/sources.list.d/qel-deb-src.sources
  elif [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list \
      > /etc/apt/sources.list.d/qel-deb-src.list
  fi
  apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq glew >/dev/null 2>"$work/apt-source.log") || {
  cat "$work/apt-source.log" >&2
  exit 1
}
src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'glew-*' | head -n1)
if [ -z "$src" ] || [ ! -f "$src/src/glew.c" ]; then
  echo "glew-mingw: the GLEW source package has no src/glew.c" >&2
  exit 1
fi

mkdir -p "$prefix/include/GL" "$prefix/lib/cmake/glew"
"$cc" -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$src/include" -c "$src/src/glew.c" -o "$work/glew.o"
rm -f "$prefix/lib/libglew32s.a"
"$ar" rcs "$prefix/lib/libglew32s.a" "$work/glew.o"
cp "$src"/include/GL/glew.h "$src"/include/GL/wglew.h "$prefix/include/GL/"
cp "$src/LICENSE.txt" "$prefix/" 2>/dev/null || true

cat > "$prefix/lib/cmake/glew/glew-config.cmake" <<'EOF'
# GLEW for Windows x64, static (GLEW_STATIC), built by scripts/glew-mingw.sh.
get_filename_component(_glew_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET GLEW::GLEW)
  add_library(GLEW::GLEW STATIC IMPORTED)
  set_target_properties(GLEW::GLEW PROPERTIES
    IMPORTED_LOCATION "${_glew_prefix}/lib/libglew32s.a"
    IMPORTED_LOCATION_RELEASE "${_glew_prefix}/lib/libglew32s.a"
    IMPORTED_LOCATION_DEBUG "${_glew_prefix}/lib/libglew32s.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_glew_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "GLEW_STATIC;GLEW_NO_GLU"
    INTERFACE_LINK_LIBRARIES "opengl32")
endif()
set(GLEW_FOUND TRUE)
set(GLEW_VERSION "@GLEW_VERSION@")
unset(_glew_prefix)
EOF
version=$(basename "$src" | sed 's/^glew-//')
sed -i "s/@GLEW_VERSION@/$version/" "$prefix/lib/cmake/glew/glew-config.cmake"
echo "GLEW $version for Windows x64 in $prefix"
