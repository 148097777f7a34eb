#!/usr/bin/env bash
# Build everything and run the whole test suite: bash scripts/test.sh
# Quiet while all goes well: the build's output and each test's appear only when they
# fail; the closing summary ("100% tests passed, 0 tests failed out of N") always.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the build's and the tests' jobs
# (default: the machine's cores); CTEST_ARGS adds options of ctest's own (for example
# "-LE dos_program", which leaves out the runs of the DOS programs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-build}
[[ $build == /* ]] || build="$root/$build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

if ! { bash "$root/scripts/install-deps.sh" &&
       cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} &&
       cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" &&
       bash "$root/scripts/build-dos.sh"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "test.sh: the build failed (its output is above)" >&2
  exit 1
fi

# --no-tests=error: a run that finds no test fails.
status=0
ctest --test-dir "$build" --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure --no-tests=error ${CTEST_ARGS:-} >"$log" 2>&1 || status=$?
# Lines of tests that passed or skipped go; ctest's padding of the test names shrinks.
grep -vE '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* (Passed|\*\*\*Skipped|Not Run \(Disabled\)) ' "$log" |
  grep -vE '^Internal ctest changing into directory|^Test project ' |
  sed -E 's/ \.{3,} *([^.])/ ... \1/; s/ +$//' | cat -s | sed '/./,$!d'
exit "$status"
