#!/usr/bin/env bash
# Sets up, builds and shows the plugin as a host sees it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
"${QEL_BUILD_DIR:-build}"/tools/ffgl-info "${QEL_BUILD_DIR:-build}"/QelShardwaltz.so
