#!/usr/bin/env bash
# Sets everything up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test
# with leak detection on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="${ORVANE_TEST_BUILD:-$root/build/test}"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
# Leaks inside system libraries only, each with its reason.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
# Reports name functions and lines when a symbolizer is there.
if symbolizer="$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer)"; then
  export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
status=0
ctest --output-on-failure -j "${ORVANE_TEST_JOBS:-$(nproc)}" --timeout 300 || status=$?
if [ "$status" -ne 0 ]; then
  # The failures' own lines last, where a short tail of this output still shows them.
  echo "== what failed =="
  grep -hE "FAIL!|Loc: \[|Actual|Expected|SUMMARY: |runtime error|\*\*\*Timeout" \
    Testing/Temporary/LastTest.log | cut -c1-300 | tail -n 12 || true
fi
exit "$status"
