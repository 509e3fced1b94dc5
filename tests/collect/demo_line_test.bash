#!/bin/bash
# The line demo end to end: scripts/demo --line over the programs of a native build
# folder (two rounds). Its output must carry each station's runs, the collector's
# catch-up, the report's totals and the database's rows per station; when it ends,
# nothing it started may run on.
#   demo_line_test.bash SOURCE_FOLDER BUILD_FOLDER
set -uo pipefail
source_folder=$1 build=$2
fail() { echo "FAIL: $*" >&2; echo "--- demo output:" >&2; cat "$out" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT

"$source_folder/scripts/demo" --line --no-install --rounds 2 --build "$build" >"$out" 2>&1
code=$?
((code == 0)) || fail "the demo exited $code"

# Station LINE1-A's controller answers every channel; LINE1-B's refuses channel 5's
# check, fails channel 7's burn and never answers channel 12's status query.
expect_lines() {  # count pattern
    local got
    got=$(grep -cE "$2" "$out")
    ((got == $1)) || fail "$1 lines like '$2' expected, $got found"
}
expect_lines 2 '^ +LINE1-A: 24 succeeded, 0 not succeeded, .*exit code 0$'
expect_lines 2 '^ +LINE1-B: 21 succeeded, 3 not succeeded, .*exit code 1$'
expect_lines 1 "waiting for the collector to store the line folder's 96 rows"
expect_lines 1 '^ +orvalen-collect: stopped$'
# The line's report from the database, and the same rows counted by psql.
flat=$(tr -s ' ' <"$out")
totals=$(grep -A1 -F 'Totals (All stations)' <<<"$flat" | tail -n1)
[[ $totals == ' Attempts 96 Succeeded 90 Failed 6 Not conn. 0 Interr. 0' ]] ||
    fail "the report's totals are not 96 attempts, 90 succeeded, 6 failed: '$totals'"
grep -qE '^ LINE1-A \| 48 \| 48 \| 0 \|' <<<"$flat" || fail "the database does not hold LINE1-A's 48 rows, all succeeded"
grep -qE '^ LINE1-B \| 48 \| 42 \| 6 \|' <<<"$flat" || fail "the database does not hold LINE1-B's 48 rows, 6 not succeeded"

# The report over the whole demo folder (the stations' own folders and the line folder
# that holds their copies) counts each attempt once, as the database does.
attempts=$("$build/report_cli/orvalen-report" "$build/demo-line" --json 2>/dev/null |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["totals"]["attempts"])')
[[ $attempts == 96 ]] || fail "the report over $build/demo-line counts $attempts attempts, not 96"

# Nothing left running: no process of the demo's folder, no server's pid file.
left=$(pgrep -af -- "$build/demo-line" || true)
[[ -z $left ]] || fail "still running after the demo: $left"
[[ ! -e $build/demo-line/pg/data/postmaster.pid ]] || fail "the demo's PostgreSQL server was not stopped"
echo "the line demo: 96 rows reported and stored, counted once over all its folders, nothing left running"
