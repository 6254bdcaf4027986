#!/usr/bin/env bash
# The web UI's checks: its packages (npm ci when the lock file is newer than node_modules), the
# type check, the Vitest unit and component tests, the release and e2e builds, and the browser
# tests (playwright-core on Debian's chromium, against the e2e build served on 127.0.0.1), which
# write a screenshot to ui/build/screenshots/. Ends with one line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../ui"

passed=0
failed=0
mkdir -p build

# check NAME COMMAND...: one pass or one failure for a step that has no test count of its own.
check() {
  local name=$1
  shift
  echo "=== ui: ${name}"
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "=== ui: ${name} failed"
    failed=$((failed + 1))
  fi
}

# vitest_suite NAME REPORT ARGS...: adds the run's test counts, read from its JSON report.
vitest_suite() {
  local name=$1 report=$2 counts
  shift 2
  echo "=== ui: ${name}"
  rm -f "$report"
  npx vitest run --reporter=default --reporter=json --outputFile.json="$report" "$@"
  # A run that failed outside its tests (an unhandled error) counts as one failure more.
  counts=$(node -e 'const r = require(process.argv[1]);
    console.log(r.numPassedTests, r.numFailedTests + (r.success || r.numFailedTests > 0 ? 0 : 1))' \
    "$PWD/$report" 2>/dev/null) || counts=""
  if [ -z "$counts" ]; then
    echo "=== ui: ${name} gave no report"
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + ${counts% *}))
  failed=$((failed + ${counts#* }))
}

if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "=== ui: npm ci"
  if ! npm ci --no-audit --no-fund; then
    echo "0 passed, 1 failed"
    exit 1
  fi
fi

check "type check" npx tsc -b
vitest_suite "unit tests" build/vitest-unit.json
check "release build" npx vite build --logLevel warn
check "e2e build" npx vite build --mode e2e --outDir build/e2e --logLevel warn
if [ -x /usr/bin/chromium ]; then
  vitest_suite "browser tests" build/vitest-e2e.json --config vitest.e2e.config.ts
  for shot in build/screenshots/*.png; do
    [ -f "$shot" ] && echo "=== ui: screenshot ui/${shot}"
  done
else
  echo "=== ui: /usr/bin/chromium is missing (scripts/install-deps.sh installs it)"
  failed=$((failed + 1))
fi

echo "${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
