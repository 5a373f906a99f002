#!/usr/bin/env bash
# Sets up, builds warning-clean (-Werror) and runs every test: the Linux
# suite with ctest, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/test-sanitize.sh), the entry point's
# fuzz target for a bounded time (scripts/fuzz.sh, QEL_FUZZ_SECONDS), then the
# Windows DLL's tests under Wine (scripts/windows.sh) and the release archives
# with a check of what they hold (scripts/package.sh, from the trees already
# built). QEL_SANITIZE_CHECKS=0 leaves out the sanitizer suite and the
# fuzzing, QEL_SKIP_WINDOWS=1 the Windows tests and the archives.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh -DQEL_WERROR=ON -DQEL_LIVE=ON "$@"
ctest --test-dir "${QEL_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
if [ "${QEL_SANITIZE_CHECKS:-1}" != 0 ]; then
  scripts/test-sanitize.sh
  scripts/fuzz.sh
fi
if [ "${QEL_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/windows.sh
  scripts/package.sh
fi
