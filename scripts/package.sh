#!/usr/bin/env bash
# Builds the plugin for Windows (scripts/windows.sh, without its Wine tests)
# and Linux and writes the release archives:
#   dist/qel-shardwaltz-VERSION-windows-x64.zip
#   dist/qel-shardwaltz-VERSION-linux-x86_64.tar.gz
# each with the plugin (stripped), the presets, the guide with its pictures
# and a short install note (packaging/INSTALL-*.txt). VERSION is the project's
# (project() in CMakeLists.txt). Then it checks that each archive holds
# exactly those files, and every picture the guide shows. Debian 12, as root;
# the build trees are reused: build/ (or $QEL_BUILD_DIR) and build-win/ (or
# $QEL_WIN_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QEL_BUILD_DIR:-build}
win_build_dir=${QEL_WIN_BUILD_DIR:-build-win}

. scripts/packages.sh
install_missing_packages zip unzip

# ---- build ---------------------------------------------------------------------
if [ ! -f "$build_dir/build.ninja" ]; then
  QEL_BUILD_DIR=$build_dir scripts/setup.sh
fi
cmake --build "$build_dir" --target QelShardwaltz
QEL_WIN_TESTS=0 QEL_WIN_BUILD_DIR=$win_build_dir scripts/windows.sh

project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}
version=$(project_version "$build_dir")
if [ -z "$version" ] || [ "$(project_version "$win_build_dir")" != "$version" ]; then
  echo "package: $build_dir and $win_build_dir are not configured with one project version" >&2
  exit 1
fi

# ---- the archives -----------------------------------------------------------------
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p dist

# fill DIR PLUGIN STRIP NOTE: the folder that becomes an archive.
fill() {
  local dir=$stage/$1
  mkdir -p "$dir/docs"
  "$3" --strip-unneeded -o "$dir/$(basename "$2")" "$2"
  cp -r presets "$dir/presets"
  cp -r docs/guide.md docs/guide "$dir/docs/"
  sed "s/@VERSION@/$version/g" "$4" >"$dir/INSTALL.txt"
}

windows=qel-shardwaltz-$version-windows-x64
linux=qel-shardwaltz-$version-linux-x86_64
fill "$windows" "$win_build_dir/QelShardwaltz.dll" x86_64-w64-mingw32-strip packaging/INSTALL-windows.txt
fill "$linux" "$build_dir/QelShardwaltz.so" strip packaging/INSTALL-linux.txt
rm -f "dist/$windows.zip" "dist/$linux.tar.gz"
(cd "$stage" && zip -qrX - "$windows") >"dist/$windows.zip"
tar -czf "dist/$linux.tar.gz" -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner "$linux"

# ---- what they hold ----------------------------------------------------------------
# Exactly the plugin, the install note, every preset, the guide and its
# pictures; and every picture the guide shows is among them.
expected() {
  {
    echo "$1/$2"
    echo "$1/INSTALL.txt"
    echo "$1/docs/guide.md"
    for f in presets/*.json docs/guide/*; do echo "$1/$f"; done
  } | sort
}
check() {
  local archive=$1 listing=$2 wanted=$3
  local missing
  if ! diff <(grep -v '/$' <<<"$listing" | sort) <(echo "$wanted") >"$stage/diff"; then
    echo "package: $archive does not hold what it should (< in it, > missing):" >&2
    cat "$stage/diff" >&2
    exit 1
  fi
  missing=$(grep -o '](guide/[^)]*)' docs/guide.md | sed 's/^](\(.*\))$/docs\/\1/' | sort -u |
    while read -r picture; do grep -qx "[^/]*/$picture" <<<"$listing" || echo "$picture"; done)
  if [ -n "$missing" ]; then
    echo "package: $archive lacks pictures the guide shows: $missing" >&2
    exit 1
  fi
  echo "package: dist/$archive ($(du -h "dist/$archive" | cut -f1), $(grep -vc '/$' <<<"$listing") files)"
}
check "$windows.zip" "$(unzip -Z1 "dist/$windows.zip")" "$(expected "$windows" QelShardwaltz.dll)"
check "$linux.tar.gz" "$(tar -tzf "dist/$linux.tar.gz")" "$(expected "$linux" QelShardwaltz.so)"
