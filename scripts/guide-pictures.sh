#!/usr/bin/env bash
# Makes every picture of docs/guide.md, into docs/guide/, with the built
# qel-render (and qel-live for its window): a strip per parameter (a sweep, a
# row per value), a strip per preset in presets/, and debris on a keyed clip.
# Each strip shows the built-in scene at 0, 1.3 and 2.5 seconds: the figure
# standing still, waving its arms and walking. Run it whenever the look
# changes, so that the guide shows what the plugin does; it takes a few
# minutes on two cores without a GPU.
#
#   scripts/guide-pictures.sh [BUILD_DIR [PICTURE...]]
#
# BUILD_DIR defaults to build. PICTUREs (names without .png, or patterns
# such as 'preset-*') make only those pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
wanted=("${@:2}")
render=$build/tools/render/qel-render
live=$build/tools/live/qel-live
out=docs/guide
if [ ! -x "$render" ]; then
  echo "guide-pictures: no $render (build first: scripts/setup.sh)" >&2
  exit 1
fi
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# want NAME: whether the picture NAME is to be made.
want() {
  local pattern
  [ ${#wanted[@]} -eq 0 ] && return 0
  for pattern in "${wanted[@]}"; do
    # shellcheck disable=SC2053 # the pattern is meant to match as a glob
    [[ $1 == $pattern ]] && return 0
  done
  return 1
}

# Frames 480x270, shown at 240 wide: three a row.
strip=(--size 480x270 --fps 15 --seconds 2.6 --sheet-frames 3 --thumb 240 --quiet)

# sweep FILE "NAME=V1,V2,..." [OPTIONS...]: a row per value.
sweep() {
  local file=$1 values=$2
  shift 2
  want "$file" || return 0
  echo "guide-pictures: $out/$file.png"
  "$render" "${strip[@]}" --sweep "$values" "$@" --out "$work/$file"
  cp "$work/$file/sweep.png" "$out/$file.png"
}

# sheet FILE [OPTIONS...]: one row.
sheet() {
  local file=$1
  shift
  want "$file" || return 0
  echo "guide-pictures: $out/$file.png"
  "$render" "${strip[@]}" --sheet --sheet-columns 3 "$@" --out "$work/$file"
  cp "$work/$file/sheet.png" "$out/$file.png"
}

# ---- clips in front of a green screen and a black background -----------------
# The scene's figure over a flat colour, as a camera gives it: opaque, no
# alpha. Made from the scene with a transparent background, passed through
# unchanged ("Mix" 0, no inertia).
"$render" --scene-matte --size 480x270 --fps 15 --seconds 2.6 --quiet --png --alpha straight \
  --param Mix=0 --param Inertia=0 --out "$work/matte"
for backdrop in green:0x00b140 black:0x000000; do
  ffmpeg -loglevel error -y -f lavfi -i "color=${backdrop#*:}:s=480x270:r=15" \
    -framerate 15 -i "$work/matte/frame_%04d.png" -filter_complex "[0][1]overlay=shortest=1" \
    -c:v libx264 -crf 16 -pix_fmt yuv420p "$work/${backdrop%%:*}.mp4"
done

# ---- the default look ---------------------------------------------------------
sheet default

# ---- the effect's own parameters ------------------------------------------------
sweep block "Block=0.008,0.022,0.06"
sweep mosh "Mosh=0,0.4,1"
sweep magenta "Magenta=0,0.5,1"
sweep cyan "Cyan=0,0.5,1"
sweep gray "Gray=0,0.5,1"
sweep motion-sens "Motion Sens=0.2,0.6,1"
sweep motion-decay "Motion Decay=0.5,0.9,0.98"
sweep mix "Mix=0,0.5,1"
# The 3D looks and the body follow the person's matte.
sweep volume-3d "Volume 3D=0,0.5,1" --scene-matte --param Scope=Person
sweep studio-3d "Studio 3D=0,0.5,1" --scene-matte --param Scope=Person
sweep inertia "Inertia=0,1,2" --scene-matte --param Scope=Person

# ---- debris ------------------------------------------------------------------------
debris=(--scene-matte --param Scope=Person --param Material=Fragment)
sweep debris "Debris=0,0.35,1" "${debris[@]}"
sweep collide "Collide=0,1" "${debris[@]}" --param Debris=1
sweep ground "Ground=0,1" "${debris[@]}" --param Debris=1
sweep material "Material=Fragment,Solid,Leaf Paper,Water,Viscous,Gas Fire,Light,Sparks,Sand Dust,Digital" \
  --scene-matte --param Scope=Person --param Debris=1

# ---- where the person is ---------------------------------------------------------------
sweep scope "Scope=Full Frame,Person" --scene-matte --param "Studio 3D=0.8"
sweep edge-smooth "Edge Smooth=0,0.8,1" --scene-matte --param Scope=Person --param "Studio 3D=0.8"
sweep mask-source "Mask Source=Alpha (QelAlpha),Luma Key" --video "$work/black.mp4" \
  --param Scope=Person --param "Studio 3D=0.8"
sweep luma-key "Luma Key=0.05,0.2,0.4" --video "$work/black.mp4" \
  --param Scope=Person --param "Mask Source=Luma Key" --param "Studio 3D=0.8"

# ---- render scale ------------------------------------------------------------------------
sweep render-scale "Render Scale=Full,50%"

# ---- the presets -----------------------------------------------------------------------------
# A preset that works on the person's outline is shown on the scene with a
# transparent background, as a keyed clip gives it.
for preset in presets/*.json; do
  name=$(basename "$preset" .json)
  input=(--scene)
  if grep -q '"Scope": *"Person"' "$preset"; then
    input=(--scene-matte)
  fi
  sheet "preset-$name" "${input[@]}" --preset "$preset"
done

# ---- debris on a keyed clip -------------------------------------------------------------------
# The green-screen clip keyed into its alpha before the plugin sees it, as a
# keyer before the effect does in a host; each frame beside its keyed input,
# waving and walking, with the debris under way from a preroll.
sheet keyed-debris --video "$work/green.mp4" --key chroma=00B140 --preset presets/debris-sparks.json \
  --start 1.2 --preroll 1.2 --seconds 1.4 --sheet-input --sheet-columns 2 --sheet-frames 2

# ---- qel-live ------------------------------------------------------------------------------------
if want qel-live && [ -x "$live" ] && command -v xvfb-run >/dev/null; then
  echo "guide-pictures: $out/qel-live.png"
  xvfb-run -a -s "-screen 0 1280x720x24" "$live" --size 720x600 --frames 30 --screenshot "$out/qel-live.png"
fi
echo "guide-pictures: $(ls "$out" | wc -l) pictures, $(du -sh "$out" | cut -f1) in $out"
