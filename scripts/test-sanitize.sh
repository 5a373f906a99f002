#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs every test there.
set -euo pipefail
cd "$(dirname "$0")/.."
QEL_BUILD_DIR=build-asan scripts/setup.sh -DQEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DQEL_WERROR=ON "$@"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
