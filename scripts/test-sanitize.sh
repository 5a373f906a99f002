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
# Two short GL tests pass, then LeakSanitizer's exit-time tracer crashes
# ("Tracer caught signal 11") on the GL driver's threads when ctest runs them;
# they run under ASan and UBSan without the leak check.
no_leak_check='^(VariantPrograms\.TheCasesAboveReachEveryBlock|FeedbackPassTest\.RunsReadTheNewestWriteTheOtherAndWarmUpTwice)$'
# LeakSanitizer's exit-time tracer can crash on the GL driver's ending
# threads after a test has passed ("LeakSanitizer has encountered a fatal
# error"). Tests that failed run once more without the leak check (ASan and
# UBSan still on), unless the run reported a real leak.
log=build-asan/sanitize.log
if ! ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -E "$no_leak_check" 2>&1 | tee "$log"; then
    if grep -q "ERROR: LeakSanitizer: detected memory leaks" "$log"; then
        exit 1
    fi
    ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure --rerun-failed
fi
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -R "$no_leak_check"
