#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the threaded suites under
# ThreadSanitizer first, the fuzz replays under AddressSanitizer, the libFuzzer targets with clang,
# then everything in the release build, then the i686 Windows build's suites under Wine. Ends with
# ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check-layers.sh
bash scripts/check-win32-headers.sh
jobs=$(nproc)

# The suites whose code runs on several threads, again under ThreadSanitizer. They need no
# client folder, so only their own targets are built and the folder's fixture is left out.
tsan_dirs="platform/message_loop;peers/ipc;src/relay_service;src/engines/relay;provision;src/download;src/shell"
tsan_targets=(message_loop_tests ipc_tests relay_tests relay_engine_tests provision_tests
  down_process_tests)
# Suites that need the installed client folder run in the release build only.
tsan_skip="install_client_folder|ProvisionEndToEnd|_NOT_BUILT"
cmake --preset tsan -DNUVO_TEST_DIRS="$tsan_dirs" >/dev/null
cmake --build --preset tsan -j "$jobs" --target "${tsan_targets[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
if ! ctest --preset tsan -j "$jobs" -FA '.*' -E "$tsan_skip" -Q; then
  echo "ThreadSanitizer suites failed" >&2
  ctest --preset tsan -j "$jobs" -FA '.*' -E "$tsan_skip" --rerun-failed --output-on-failure
  exit 1
fi
unset TSAN_OPTIONS
echo "ThreadSanitizer suites passed"

# The fuzz targets' replays under AddressSanitizer and UndefinedBehaviorSanitizer, leaks
# included: only the replay executables and what they link are built.
replay_targets=(ipc_frame_fuzz_replay cmd_line_fuzz_replay report_json_fuzz_replay
  cab_extract_fuzz_replay zizizura_verify_fuzz_replay unzip_fuzz_replay sigcheck_fuzz_replay
  resume_record_fuzz_replay range_answer_fuzz_replay)
cmake --preset asan -DNUVO_TEST_DIRS="fuzz_replay;src/util;src/sigcheck" >/dev/null
cmake --build --preset asan -j "$jobs" --target "${replay_targets[@]}"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan -j "$jobs" -R '_fuzz_replay$' --output-on-failure
echo "Sanitizer fuzz replays passed"

# The libFuzzer targets themselves, with clang: built only, their entry points ran just above.
fuzz_targets=(ipc_frame_fuzz cmd_line_fuzz report_json_fuzz cab_extract_fuzz
  zizizura_verify_fuzz unzip_fuzzer sigcheck_fuzz resume_record_fuzz range_answer_fuzz)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target "${fuzz_targets[@]}"
echo "Fuzz targets built"

# Warnings in our own code fail the release build.
cmake --preset release -DNUVO_TEST_DIRS="" -DNUVO_WERROR=ON >/dev/null
cmake --build --preset release -j "$jobs"
# Each build's client folder as cpack packs it: every file at its place, nothing else.
package_check() {
  rm -rf "build/$1/package"
  (cd "build/$1" && cpack >/dev/null)
  bash scripts/check-package.sh "build/$1/package/nuvo-download-worker-"*"-$2.zip" "build/$1"
}
package_check release linux-x86_64
ctest --preset release -j "$jobs"

# The Windows build: the same sources cross-built for i686 with -Werror, and its suites run
# under Wine, in a Wine prefix of its own made fresh for this run.
bash scripts/setup-win32.sh
export WINEPREFIX="$PWD/build/win32-wineprefix" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# A persistent server keeps each of the many short Wine launches fast; it is ended on every exit.
wineserver -p >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot --init >/dev/null 2>&1
cmake --preset win32 -DNUVO_TEST_DIRS="" -DNUVO_WERROR=ON >/dev/null
cmake --build --preset win32 -j "$jobs"
package_check win32 win32
# Headless Wine makes message-only windows alone; the window tests need top-level ones too.
# While Wine's desktop process starts on the display, creating a top-level window fails, so one
# window test runs first on its own (its outcome is the full run's to tell).
xvfb-run -a bash -c "ctest --preset win32 -R '^Window\\.FindWindowSkipsMessageOnlyWindows\$' -Q \
  >/dev/null || true; ctest --preset win32 -j $jobs"
