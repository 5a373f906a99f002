#!/usr/bin/env bash
# Sets up, builds and runs the main job: renders four seconds of the built-in
# scene at 1280x720 through the plugin with its default parameters, as a host
# drives it, into out/demo/: render.mp4 and the contact sheet sheet.png.
# Extra arguments go to qel-render (see qel-render --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${QEL_BUILD_DIR:-build}
"$build"/tools/render/qel-render --plugin "$build"/QelShardwaltz.so \
  --size 1280x720 --seconds 4 --fps 15 --mp4 --sheet --out out/demo "$@"
