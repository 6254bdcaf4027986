#!/usr/bin/env bash
# Installs what is needed, builds every configuration and runs every suite:
#   - every test (unit, integration, end-to-end, display) in the warnings-as-errors build under
#     AddressSanitizer + UndefinedBehaviorSanitizer,
#   - the unit tests under ThreadSanitizer,
#   - the libFuzzer targets for a fixed time each (clang, ASan + UBSan),
#   - clang-tidy over src/ and tests/ with the checks of .clang-tidy, the static analyzer over
#     src/ only (on the ASan build's compile_commands.json), and the formatting check,
#   - the web UI's type check, unit tests and browser tests (scripts/test-ui.sh), which need none
#     of the C++ builds and run beside them.
# A build without sanitizers would only run the same tests again: it is left out.
# Ends with one line "N passed, N failed" and fails when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || { echo "dependency installation failed"; echo "0 passed, 1 failed"; exit 1; }

jobs=$(nproc)
fuzz_seconds=${TAVRIN_FUZZ_SECONDS:-30}
passed=0
failed=0
log_dir=$(mktemp -d)

# Adds the counts of one ctest run (its summary line) to the totals; a run without one counts as a failure.
count_ctest() {
  local log=$1 line total fails
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  fails=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - fails))
  failed=$((failed + fails))
}

# suite NAME BUILD_DIR CTEST_ARGS -- CMAKE_ARGS...
suite() {
  local name=$1 dir=$2 ctest_args=$3
  shift 3
  local start=$SECONDS
  echo "=== ${name}: configure and build"
  if ! cmake -S . -B "$dir" -G Ninja "$@" >"$log_dir/$name-configure.log" 2>&1; then
    cat "$log_dir/$name-configure.log"
    echo "=== ${name}: configure failed"
    failed=$((failed + 1))
    return
  fi
  if ! cmake --build "$dir" -j "$jobs" >"$log_dir/$name-build.log" 2>&1; then
    tail -n 80 "$log_dir/$name-build.log"
    echo "=== ${name}: build failed"
    failed=$((failed + 1))
    return
  fi
  echo "=== ${name}: tests (built in $((SECONDS - start)) s)"
  start=$SECONDS
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 $ctest_args 2>&1 | tee "$log_dir/$name-ctest.log" |
    grep -E '(\*\*\*|Not Run|tests passed|Errors while running)' || true
  count_ctest "$log_dir/$name-ctest.log"
  echo "=== ${name}: tests ran in $((SECONDS - start)) s"
}

# The web UI's packages first: its suite and the page build below both use them.
if ! (cd ui && { [ -f node_modules/.package-lock.json ] && [ ! package-lock.json -nt node_modules/.package-lock.json ] ||
  npm ci --no-audit --no-fund >"$log_dir/npm-ci.log" 2>&1; }); then
  cat "$log_dir/npm-ci.log"
  echo "=== web UI: npm ci failed"
  failed=$((failed + 1))
fi
ui_start=$SECONDS
bash scripts/test-ui.sh >"$log_dir/ui.log" 2>&1 &
ui_pid=$!

# Line tables (-g1) are all that a test run's reports use; full debug information costs a seventh of
# each build.
suite asan build-asan "" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTAVRIN_WERROR=ON -DTAVRIN_SANITIZE=ON \
  -DTAVRIN_TESTS=ON -DTAVRIN_TIDY_JOBS="$jobs"
# -O1 is the level ThreadSanitizer's authors suggest; at -O2 -g a heavy test file takes twice as long.
suite tsan build-tsan "-L unit" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DTAVRIN_WERROR=ON -DTAVRIN_TSAN=ON -DTAVRIN_TESTS=ON -DTAVRIN_TEST_LABELS=unit
suite fuzz build-fuzz "-L fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAVRIN_TESTS=OFF -DTAVRIN_FUZZ=ON \
  -DTAVRIN_FUZZ_SECONDS="$fuzz_seconds"

echo "=== web UI"
wait "$ui_pid"
ui_counts=$(tail -n 1 "$log_dir/ui.log")
if [[ $ui_counts =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
  passed=$((passed + BASH_REMATCH[1]))
  failed=$((failed + BASH_REMATCH[2]))
else
  failed=$((failed + 1))
fi
[[ $ui_counts == *" 0 failed" ]] || tail -n 80 "$log_dir/ui.log"
echo "=== web UI: ${ui_counts} in $((SECONDS - ui_start)) s"

# The tests that drive the program's own page need the web UI built into the program, and a build
# without sanitizers: under UndefinedBehaviorSanitizer the program's copy of a C++ library function
# that JavaScriptCore also uses fails its type check on JavaScriptCore's objects (built without type
# information) once the page has called the program. Built after the UI's suite, which shares ui/.
suite page build-page "-L page" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTAVRIN_WERROR=ON \
  -DTAVRIN_TESTS=ON -DTAVRIN_TEST_LABELS=page -DTAVRIN_EMBED_UI=ON

echo "=== clang-tidy"
tidy_start=$SECONDS
if cmake --build build-asan --target tidy >"$log_dir/tidy.log" 2>&1; then
  passed=$((passed + 1))
  echo "=== clang-tidy: clean in $((SECONDS - tidy_start)) s"
else
  # Findings in headers come once per file that includes them.
  sed -E 's/\x1b\[[0-9;]*m//g' "$log_dir/tidy.log" | grep -E '^(/[^ :]+:[0-9]+:[0-9]+: )?(error|warning): |FAILED' | sort -u | head -n 60
  echo "=== clang-tidy failed after $((SECONDS - tidy_start)) s"
  failed=$((failed + 1))
fi

echo "=== format check"
if cmake --build build-asan --target check-format >"$log_dir/format.log" 2>&1; then
  passed=$((passed + 1))
else
  grep -E 'error:' "$log_dir/format.log" | head -n 20
  echo "=== format check failed (run: cmake --build build-asan --target format)"
  failed=$((failed + 1))
fi


rm -rf "$log_dir"
echo "=== everything in $((SECONDS / 60)) min $((SECONDS % 60)) s"
echo "${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
