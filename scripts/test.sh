#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the threaded suites under
# ThreadSanitizer first, then everything in the release build. Ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

# The suites whose code runs on several threads, again under ThreadSanitizer.
tsan_dirs="message_loop;ipc;relay"
cmake --preset tsan -DNUVO_TEST_DIRS="$tsan_dirs" >/dev/null
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --preset tsan -j "$jobs" --output-on-failure -Q || {
    echo "ThreadSanitizer suites failed" >&2
    TSAN_OPTIONS="halt_on_error=1" ctest --preset tsan -j "$jobs" --rerun-failed --output-on-failure
    exit 1
  }
echo "ThreadSanitizer suites passed"

cmake --preset release -DNUVO_TEST_DIRS="" >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
