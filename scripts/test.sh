#!/usr/bin/env bash
# Sets up, builds warning-clean (-Werror) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh -DQEL_WERROR=ON "$@"
ctest --test-dir "${QEL_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
