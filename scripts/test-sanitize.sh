#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs every test there. Leak reports are suppressed only for
# Mesa's own allocations and the plugin's process-lifetime registries
# (tests/sanitizers/lsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."
QEL_BUILD_DIR=build-asan scripts/setup.sh -DQEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DQEL_WERROR=ON "$@"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1
# LeakSanitizer's exit-time tracer can crash on the GL driver's threads as
# they end ("Tracer caught signal 11", after the test passed); a test that
# fails is run once more, and a real error fails both runs.
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --repeat until-pass:2
