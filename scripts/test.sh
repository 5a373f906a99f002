#!/usr/bin/env bash
# Sets up, builds warning-clean (-Werror) and runs every test: the Linux
# suite with ctest, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/test-sanitize.sh; QEL_SKIP_SANITIZE=1
# leaves it out), the entry point's fuzz target for a bounded time
# (scripts/fuzz.sh; QEL_SKIP_FUZZ=1 leaves it out), then the Windows DLL's
# tests under Wine (scripts/windows.sh; QEL_SKIP_WINDOWS=1 leaves them out).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh -DQEL_WERROR=ON "$@"
ctest --test-dir "${QEL_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
if [ "${QEL_SKIP_SANITIZE:-0}" != 1 ]; then
  scripts/test-sanitize.sh
fi
if [ "${QEL_SKIP_FUZZ:-0}" != 1 ]; then
  scripts/fuzz.sh
fi
if [ "${QEL_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/windows.sh
fi
