#!/usr/bin/env bash
# Builds the entry point's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and fuzzes it for
# QEL_FUZZ_SECONDS (60) from the corpus in tests/fuzz/corpus. New inputs go
# to build-fuzz/corpus; an input that fails is written to build-fuzz/ and
# should be added to tests/fuzz/regressions, where the test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing_packages "${build_packages[@]}"
set_compiler_cache

build_dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON "${compiler_cache[@]}" >/dev/null
cmake --build "$build_dir" --target qel-fuzz -j"$(nproc)"
mkdir -p "$build_dir/corpus"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
"$build_dir/tests/fuzz/qel-fuzz" -max_total_time="${QEL_FUZZ_SECONDS:-60}" -timeout=120 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$build_dir/" "$build_dir/corpus" tests/fuzz/corpus
