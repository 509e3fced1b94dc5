#!/usr/bin/env python3
"""orvalen-report over a generated line against what a user would do otherwise: the
same aggregates in pandas and in sqlite3 after .import, and the floor, wc -l over the
same files. Warm page cache for all (wc -l runs first). Prints key=value lines (the
figures of scripts/bench's table) and checks that the three agree on the totals.

The report runs over the whole period and over its first day alone, three times each
in turns (the median is kept), so that the month and the day are compared in one run
on the same machine load; wc -l runs three times too.

usage: report_bench.py ORVALEN_REPORT LINE_DIR FROM TO SMALL_TO WORK_DIR [--no-others]
  SMALL_TO: the last day of a short window from FROM, for the memory comparison.
  --no-others: only wc -l and the report (pandas and sqlite3 take minutes).
"""
import glob
import json
import os
import subprocess
import sys
import time

REPORT, LINE, FROM, TO, SMALL_TO, WORK = sys.argv[1:7]
QUICK = sys.argv[7:8] == ["--no-others"]

PANDAS = r'''
import glob, sys
import pandas as pd
files = sorted(f for f in glob.glob(sys.argv[1] + "/**/records/*.csv", recursive=True)
               if sys.argv[2] <= f[-14:-4] <= sys.argv[3])
frames = [pd.read_csv(f, encoding="utf-8-sig", keep_default_na=False,
                      usecols=["ended", "duration_ms", "station", "port", "channel", "outcome",
                               "step", "code", "reason"],
                      dtype={"station": "category", "port": "category", "outcome": "category",
                             "step": "category", "code": "category", "reason": "category"})
          for f in files]
df = pd.concat(frames, ignore_index=True)
df["hour"] = df["ended"].str.slice(0, 13)
counted = ~df["outcome"].isin(["not_connected", "interrupted"])
df["ok"] = df["outcome"] == "succeeded"
df["counted"] = counted
keys = ["station", "port", "channel"]
channels = df.groupby(keys, observed=True).agg(attempts=("ok", "size"), succeeded=("ok", "sum"),
                                                counted=("counted", "sum"))
channels["yield"] = channels["succeeded"] / channels["counted"]
channels["median_burn_ms"] = df[df["ok"]].groupby(keys, observed=True)["duration_ms"].median()
stations = df.groupby(["station", "port"], observed=True).agg(
    attempts=("ok", "size"), succeeded=("ok", "sum"), counted=("counted", "sum"),
    hours=("hour", "nunique"))
stations["yield"] = stations["succeeded"] / stations["counted"]
stations["devices_per_hour"] = stations["succeeded"] / stations["hours"]
stations["median_burn_ms"] = df[df["ok"]].groupby(["station", "port"], observed=True)["duration_ms"].median()
pareto = (df[counted & ~df["ok"]].groupby(["station", "port", "step", "code", "reason"], observed=True)
          .size().sort_values(ascending=False))
print(int(len(df)), int(df["ok"].sum()), df["hour"].nunique())
'''

SQLITE_SETUP = '''CREATE TABLE records(record, started, ended, duration_ms INTEGER, station, port, baud,
    channel INTEGER, outcome, step, code, reason, status, polls);
'''
SQLITE_QUERY = '''
CREATE TEMP TABLE channel_figures AS
SELECT station, port, channel, count(*) AS attempts,
       sum(outcome = 'succeeded') AS succeeded,
       sum(outcome NOT IN ('not_connected', 'interrupted')) AS counted,
       1.0 * sum(outcome = 'succeeded') / nullif(sum(outcome NOT IN ('not_connected', 'interrupted')), 0) AS yield
FROM records GROUP BY station, port, channel;
CREATE TEMP TABLE station_figures AS
SELECT station, port, count(*) AS attempts, sum(outcome = 'succeeded') AS succeeded,
       1.0 * sum(outcome = 'succeeded') / count(DISTINCT substr(ended, 1, 13)) AS devices_per_hour
FROM records GROUP BY station, port;
CREATE TEMP TABLE pareto AS
SELECT station, port, step, code, reason, count(*) AS n FROM records
WHERE outcome NOT IN ('succeeded', 'not_connected', 'interrupted')
GROUP BY station, port, step, code, reason ORDER BY n DESC;
CREATE TEMP TABLE medians AS
SELECT station, port, channel, avg(duration_ms) AS median_burn_ms FROM (
  SELECT station, port, channel, duration_ms,
         row_number() OVER (PARTITION BY station, port, channel ORDER BY duration_ms) AS i,
         count(*) OVER (PARTITION BY station, port, channel) AS n
  FROM records WHERE outcome = 'succeeded')
WHERE i IN ((n + 1) / 2, (n + 2) / 2) GROUP BY station, port, channel;
SELECT count(*), sum(outcome = 'succeeded'), count(DISTINCT substr(ended, 1, 13)) FROM records;
'''


CPU = {}


def timed(command, stdin=None):
    """Runs command (stdin: text for it); returns (seconds, the child's peak resident MB
    from wait4, stdout). The child's CPU seconds (user + system) go to CPU[command[0]]."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if stdin:
        child.stdin.write(stdin.encode())
        child.stdin.close()
    out = child.stdout.read()
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    CPU[os.path.basename(command[0])] = usage.ru_utime + usage.ru_stime
    if status != 0:
        sys.exit("report_bench: %s failed: %s" % (command[0], err.decode(errors="replace")[-2000:]))
    return seconds, usage.ru_maxrss / 1024, out


def main():
    files = sorted(f for f in glob.glob(LINE + "/**/records/*.csv", recursive=True)
                   if FROM <= os.path.basename(f)[:10] <= TO)
    size = sum(os.path.getsize(f) for f in files)
    print("report.files=%d" % len(files))
    print("report.mb=%.0f" % (size / 1e6))
    timed(["wc", "-l"] + files)  # warms the page cache
    month = [REPORT, LINE, "--from", FROM, "--to", TO, "--json"]
    day = [REPORT, LINE, "--from", FROM, "--to", FROM, "--json"]
    runs = {"wc": [], "month": [], "day": []}
    for _ in range(3):
        for name, command in (("wc", ["wc", "-l"] + files), ("month", month), ("day", day)):
            seconds, mb, out = timed(command)
            runs[name].append((seconds, CPU[os.path.basename(command[0])], mb, out))

    def median(name):
        return sorted(runs[name], key=lambda run: run[0])[1]

    wc_s, wc_cpu_s, _, out = median("wc")
    lines = int(out.split()[-2])
    rows = lines - len(files)
    print("report.rows=%d" % rows)
    print("report.wc_s=%.3f" % wc_s)
    print("report.wc_cpu_s=%.3f" % wc_cpu_s)

    report_s, report_cpu_s, _, out = median("month")
    report_mb = max(run[2] for run in runs["month"])
    doc = json.loads(out)
    print("report.report_s=%.3f" % report_s)
    print("report.report_cpu_s=%.3f" % report_cpu_s)
    print("report.report_mb=%.1f" % report_mb)
    print("report.report_gb_per_s=%.2f" % (size / 1e9 / report_s))
    day_s, day_cpu_s, _, out = median("day")
    day_rows = json.loads(out)["totals"]["attempts"]
    print("report.day_s=%.3f" % day_s)
    print("report.day_cpu_s=%.3f" % day_cpu_s)
    print("report.day_mb=%.1f" % max(run[2] for run in runs["day"]))
    print("report.day_rows=%d" % day_rows)
    print("report.day_files=%d" % sum(1 for f in files if os.path.basename(f)[:10] == FROM))
    _, small_mb, _ = timed([REPORT, LINE, "--from", FROM, "--to", SMALL_TO, "--json"])
    print("report.small_mb=%.1f" % small_mb)
    if QUICK:
        return

    # Debian's Python, whose pandas is python3-pandas.
    pandas_s, pandas_mb, out = timed(["/usr/bin/python3", "-c", PANDAS, LINE, FROM, TO])
    pandas_rows, pandas_ok, _ = (int(x) for x in out.split())
    print("report.pandas_s=%.3f" % pandas_s)
    print("report.pandas_cpu_s=%.3f" % CPU["python3"])
    print("report.pandas_mb=%.0f" % pandas_mb)

    db = os.path.join(WORK, "records.sqlite")
    if os.path.exists(db):
        os.unlink(db)
    script = SQLITE_SETUP + "".join(".import --csv --skip 1 '%s' records\n" % f for f in files)
    import_s, import_mb, _ = timed(["sqlite3", db], script)
    query_s, query_mb, out = timed(["sqlite3", db], SQLITE_QUERY)
    sqlite_rows, sqlite_ok, _ = (int(x) for x in out.decode().strip().split("|"))
    os.unlink(db)
    print("report.sqlite_import_s=%.3f" % import_s)
    print("report.sqlite_query_s=%.3f" % query_s)
    print("report.sqlite_mb=%.0f" % max(import_mb, query_mb))

    totals = doc["totals"]
    agree = (totals["attempts"] == rows == pandas_rows == sqlite_rows
             and totals["succeeded"] == pandas_ok == sqlite_ok and doc["skipped_rows"] == 0)
    print("report.agree=%s" % ("yes" if agree else "NO: report %d/%d pandas %d/%d sqlite %d/%d" % (
        totals["attempts"], totals["succeeded"], pandas_rows, pandas_ok, sqlite_rows, sqlite_ok)))


if __name__ == "__main__":
    main()
