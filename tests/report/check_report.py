#!/usr/bin/env python3
"""orvalen-report as a user runs it, on small line shares written here: its JSON read
back with Python's json, its CSV with the csv module (through tests/records/read_csv.py,
which also checks the byte-order mark and CRLF), the text to a pipe, the page's tables,
stderr's naming of skipped rows, and the exit codes. One share's rows carry the
production job, one of its day files upgraded mid-day (job_fixture.py).

usage: check_report.py ORVALEN_REPORT [WRAPPER...]   (a wrapper such as scripts/wine-run
runs a Windows build; folders are then given as Z:\\ paths)
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import job_fixture

HERE = os.path.dirname(os.path.abspath(__file__))
READ_CSV = os.path.join(HERE, "..", "records", "read_csv.py")
PROGRAM = sys.argv[1]
WRAPPER = sys.argv[2:]
HEADER = ("\ufeffrecord,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,"
          "reason,status,polls\r\n")
REASON = 'Verify failed, "addr 0x10"'


def row(ended, station, port, channel, outcome, ms=1000, reason=""):
    quoted = '"' + reason.replace('"', '""') + '"' if any(c in reason for c in ',"\r\n') else reason
    baud = "115200" if port else ""
    return (f"1,{ended},{ended},{ms},{station},{port},{baud},{channel},{outcome},status,,"
            f"{quoted},,4\r\n")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def host_path(path):
    """The path as the program under test sees it."""
    if WRAPPER:
        return "Z:" + path.replace("/", "\\")
    return path


def read_csv(data):
    """The rows of a CSV document, as the csv module reads them (an empty row is [])."""
    with tempfile.NamedTemporaryFile(suffix=".csv", delete=False) as f:
        f.write(data)
    try:
        return json.loads(subprocess.run([sys.executable, READ_CSV, f.name], check=True,
                                         capture_output=True).stdout)
    finally:
        os.unlink(f.name)


def read_page(path):
    with open(path, encoding="utf-8") as f:
        return job_fixture.tables(f.read())


GROUP_KEYS = ["products", "stations", "first_ended", "last_ended", "attempts", "succeeded",
              "failed", "not_connected", "interrupted", "yield", "devices_per_hour"]


def run(*args):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    done = subprocess.run(WRAPPER + [PROGRAM] + list(args), capture_output=True, env=env,
                          timeout=120)
    # Lines as written, whatever the platform ends them with.
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace").replace("\r\n",
                                                                                        "\n")


class ReportProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="orvalen-report-")
        share = os.path.join(cls.scratch.name, "线体三")
        cls.share = share
        a = os.path.join(share, "工位A", "records")
        write(os.path.join(a, "2026-12-16.csv"),
              HEADER + row("2026-12-16T23:58:00.000+08:00", "工位A", "COM3", 1, "succeeded", 1000)
              + row("2026-12-16T23:59:00.000+08:00", "工位A", "COM3", 1, "failed", 0, REASON))
        cls.broken = os.path.join(a, "2026-12-17.csv")
        write(cls.broken,
              HEADER + row("2026-12-17T00:01:00.000+08:00", "工位A", "COM3", 1, "failed", 0, REASON)
              + row("2026-12-17T00:02:00.000+08:00", "工位A", "", 2, "not_connected", 0)
              + row("2026-12-17T00:05:00.000+08:00", "工位A", "COM3", 1, "succeeded", 3000)
              + row("2026-12-17T00:06:00.000+08:00", "工位A", "COM3", 1, "exploded", 0)  # line 5
              + row("2026-12-17T00:07:00.000+08:00", "工位A", "COM3", 1, "failed", 0)[:30])
        b = os.path.join(share, "B", "records")
        write(os.path.join(b, "2026-12-17.csv"), HEADER)  # an empty day
        write(os.path.join(b, "2026-12-17.csv.partial"),
              HEADER + row("2026-12-17T09:00:00.000+08:00", "B", "COM4", 1, "failed", 0))
        cls.empty = os.path.join(cls.scratch.name, "empty")
        os.makedirs(cls.empty)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def report(self, *args, expect=0):
        code, out, err = run(host_path(self.share), "--from", "2026-12-16", "--to", "2026-12-17",
                             *args)
        self.assertEqual(code, expect, err)
        return out, err

    def test_json_has_the_documented_figures(self):
        out, err = self.report("--json")
        doc = json.loads(out.decode("utf-8"))
        self.assertEqual(list(doc),
                         ["from", "to", "totals", "stations", "lots", "operators", "skipped_rows",
                          "unreadable_files"])
        self.assertEqual((doc["from"], doc["to"]), ("2026-12-16", "2026-12-17"))
        self.assertEqual(doc["skipped_rows"], 2)
        self.assertEqual(doc["unreadable_files"], [])
        totals = doc["totals"]
        self.assertEqual(
            {k: totals[k] for k in ("attempts", "succeeded", "failed", "not_connected",
                                    "interrupted", "yield", "devices_per_hour", "median_burn_ms")},
            {"attempts": 5, "succeeded": 2, "failed": 2, "not_connected": 1, "interrupted": 0,
             "yield": 0.5, "devices_per_hour": 1.0, "median_burn_ms": 2000.0})
        self.assertEqual(totals["hours"], [
            {"hour": "2026-12-16T23", "attempts": 2, "succeeded": 1},
            {"hour": "2026-12-17T00", "attempts": 3, "succeeded": 1}])
        self.assertEqual([(s["station"], s["port"]) for s in doc["stations"]],
                         [("工位A", ""), ("工位A", "COM3")])
        portless, com3 = doc["stations"]
        # Nothing to count is null, not zero.
        self.assertIsNone(portless["yield"])
        self.assertIsNone(portless["median_burn_ms"])
        self.assertEqual(portless["devices_per_hour"], 0)
        self.assertEqual(portless["channels"], [{
            "channel": 2, "attempts": 1, "succeeded": 0, "failed": 0, "not_connected": 1,
            "interrupted": 0, "yield": None, "median_burn_ms": None, "longest_failure_run": 0,
            "current_failure_run": 0, "weak": False}])
        self.assertEqual(com3["failures"],
                         [{"step": "status", "code": None, "status": None, "reason": REASON,
                           "count": 2}])
        channel = com3["channels"][0]
        self.assertEqual((channel["yield"], channel["median_burn_ms"], channel["longest_failure_run"],
                          channel["current_failure_run"]), (0.5, 2000.0, 2, 0))
        for key in ("attempts", "yield", "devices_per_hour"):
            self.assertIsInstance(com3[key], (int, float), key)
        # The skipped rows are named with file and line, then counted.
        self.assertIn("2026-12-17.csv:5: row skipped: outcome is not an outcome", err)
        self.assertIn("2026-12-17.csv:6: row skipped: row cut short", err)
        self.assertIn("2 rows skipped in all", err)

    def test_an_unreadable_day_file_is_named_in_the_json_and_on_the_page(self):
        if WRAPPER:
            self.skipTest("a dangling link is a Linux file system's way to make a file unreadable")
        share = tempfile.mkdtemp(dir=self.scratch.name)
        records = os.path.join(share, "C", "records")
        write(os.path.join(records, "2026-12-17.csv"),
              HEADER + row("2026-12-17T09:00:00.000+08:00", "C", "COM5", 1, "succeeded"))
        os.symlink(os.path.join(share, "gone.csv"), os.path.join(records, "2026-12-16.csv"))
        page = os.path.join(share, "page.html")
        code, out, err = run(share, "--from", "2026-12-16", "--to", "2026-12-17", "--json",
                             "--html", page)
        self.assertEqual(code, 0, err)
        doc = json.loads(out.decode("utf-8"))
        self.assertEqual(doc["totals"]["attempts"], 1)
        self.assertEqual(len(doc["unreadable_files"]), 1, doc["unreadable_files"])
        self.assertIn("2026-12-16.csv", doc["unreadable_files"][0])
        self.assertIn("1 day file could not be read", err)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertIn("<p id=unreadable>Day files that could not be read: 1</p>", html)
        self.assertIn("2026-12-16.csv: ", html)

    def test_csv_reads_back_with_the_csv_module(self):
        out, _ = self.report("--csv")
        # Rows written before the record had the job: the channels' table alone, as the
        # CSV was before the job columns.
        self.assertEqual(read_csv(out), [
            ["station", "port", "channel", "attempts", "succeeded", "failed", "not_connected",
             "interrupted", "yield", "median_burn_ms", "longest_failure_run",
             "current_failure_run"],
            ["工位A", "", "2", "1", "0", "0", "1", "0", "", "", "0", "0"],
            ["工位A", "COM3", "1", "4", "2", "2", "0", "0", "0.5", "2000", "2", "0"]])

    def test_a_page_of_rows_without_a_job_has_no_lots_or_operators_table(self):
        page = os.path.join(self.scratch.name, "no-job.html")
        self.report("--html", host_path(page))
        tables, headings = read_page(page)
        self.assertIn(None, tables, "the page's other tables are found")
        self.assertNotIn("lots", tables)
        self.assertNotIn("operators", tables)
        self.assertNotIn("Lots", headings)

    def test_text_to_a_pipe_is_plain_and_the_scope_selects(self):
        out, _ = self.report("--station", "工位A", "--port", "", "--lang", "en")
        text = out.decode("utf-8")
        self.assertNotIn("\x1b", text)
        self.assertIn("Station 工位A  Port (none)", text)
        self.assertNotIn("COM3", text)
        out, _ = self.report("--lang", "zh", "--port", "COM3")
        self.assertIn("良率 50.0%", out.decode("utf-8"))
        # --port and --station are repeatable: each one given adds to the scope.
        out, _ = self.report("--port", "COM3", "--port", "", "--station", "工位A",
                             "--station", "B", "--lang", "en")
        text = out.decode("utf-8")
        self.assertIn("Port (none)", text)
        self.assertIn("Port COM3", text)

    def test_a_page_that_cannot_be_written_leaves_the_older_one(self):
        folder = tempfile.mkdtemp(dir=self.scratch.name)
        page = os.path.join(folder, "week.html")
        self.report("--html", host_path(page))
        with open(page, "rb") as f:
            older = f.read()
        self.assertTrue(older.startswith(b"<!DOCTYPE html>"), older[:40])
        # The page is written beside its name first: a folder in that place makes the
        # write fail.
        os.makedirs(page + ".tmp")
        _, err = self.report("--html", host_path(page), "--lang", "zh", expect=1)
        self.assertIn("the page could not be written", err)
        with open(page, "rb") as f:
            self.assertEqual(f.read(), older)

    def test_exit_codes(self):
        cases = [
            (["--from", "2026-02-30"], 2),
            (["--from", "2026-12-18", "--to", "2026-12-17"], 2),
            (["--json", "--csv"], 2),
            (["--lang", "fr"], 2),
            ([host_path(os.path.join(self.scratch.name, "missing")), "--from", "2026-12-17"], 3),
            # The report is made; the page cannot be written into a missing folder (and that
            # goes before the empty selection).
            ([host_path(self.empty), "--html", host_path(os.path.join(self.empty, "no", "p.html"))],
             1),
            ([host_path(self.share), "--from", "2026-12-17", "--to", "2026-12-17", "--station",
              "nobody"], 7),
        ]
        for args, expected in cases:
            code, _, err = run(*args)
            self.assertEqual(code, expected, f"{args}: {err}")
            self.assertTrue(err.startswith("orvalen-report: "), err)
            # A usage error ends with the way to the help, as in every program.
            self.assertEqual(err.endswith("\nRun orvalen-report --help for more.\n"), expected == 2,
                             err)

    def test_db_option(self):
        # A folder and --db together are a usage error in every build; the connection
        # text is not echoed (it may hold a password).
        code, _, err = run(host_path(self.empty), "--db", "password=secret")
        self.assertEqual(code, 2, err)
        self.assertNotIn("secret", err)
        code, out, err = run("--db", "host=/nonexistent-orvalen dbname=x", "--json")
        self.assertEqual(out, b"")
        if WRAPPER:
            # The Windows program has no database client.
            self.assertEqual((code, err.rstrip()),
                             (2, "orvalen-report: --db is not available in this build\n"
                                 "Run orvalen-report --help for more."))
        else:
            self.assertEqual(code, 3, err)
            self.assertTrue(err.startswith("orvalen-report: the database: "), err)

    def test_sockets_count_every_day_since_the_last_replacement(self):
        share = tempfile.mkdtemp(dir=self.scratch.name)
        records = os.path.join(share, "S1", "records")
        write(os.path.join(records, "2026-12-10.csv"),
              HEADER + "".join(row(f"2026-12-10T09:0{i}:00.000+08:00", "S1", "COM3", 1,
                                   "succeeded") for i in range(5))
              + row("2026-12-10T10:00:00.000+08:00", "S1", "COM3", 2, "failed"))
        write(os.path.join(records, "2026-12-17.csv"),
              HEADER + "".join(row(f"2026-12-17T09:0{i}:00.000+08:00", "S1", "COM3", 1,
                                   "failed") for i in range(4))
              + row("2026-12-17T09:10:00.000+08:00", "S1", "COM3", 1, "not_connected")
              + row("2026-12-17T09:20:00.000+08:00", "S1", "COM3", 2, "succeeded")
              + row("2026-12-17T09:30:00.000+08:00", "S1", "COM3", 2, "succeeded"))
        write(os.path.join(records, "sockets.csv"),
              "\ufeffwhen,station,port,channel,operator,insertions_before\r\n"
              "2026-12-17T09:15:00.000+08:00,S1,COM3,2,Wang,1\r\n")
        page = os.path.join(share, "page.html")
        code, out, err = run(host_path(share), "--from", "2026-12-17", "--to", "2026-12-17",
                             "--json", "--socket-life", "10", "--html", host_path(page))
        self.assertEqual(code, 0, err)
        self.assertEqual(json.loads(out)["sockets"], [
            {"station": "S1", "port": "COM3", "channel": 1, "insertions": 9, "replaced": None,
             "life": 10, "near_life": True},
            {"station": "S1", "port": "COM3", "channel": 2, "insertions": 2,
             "replaced": "2026-12-17T09:15:00.000+08:00", "life": 10, "near_life": False}])
        with open(page, encoding="utf-8") as f:
            html = f.read()
        marked = [line for line in html.splitlines() if 'class="weak near-life"' in line]
        self.assertEqual(len(marked), 1, html)
        self.assertIn("<td>1</td><td>9</td><td>10</td>", marked[0])
        # Without a life nothing is marked and the life is null.
        code, out, err = run(host_path(share), "--json", "--sockets", "--from", "2026-12-17",
                             "--to", "2026-12-17")
        self.assertEqual(code, 0, err)
        self.assertEqual([(s["insertions"], s["life"], s["near_life"])
                          for s in json.loads(out)["sockets"]], [(9, None, False), (2, None, False)])
        # The line's database holds no replacements: the sockets come from folders only.
        code, _, err = run("--db", "host=/nonexistent-orvalen dbname=x", "--sockets")
        self.assertEqual(code, 2, err)

    def test_an_empty_selection_says_what_exists(self):
        # Seven stations on two ports over seven days: the first five of each are named.
        share = tempfile.mkdtemp(dir=self.scratch.name)
        for number in range(1, 8):
            station = f"QA-{number}"
            port = "COM3" if number % 2 else "/dev/ttyUSB0"
            write(os.path.join(share, station, "records", f"2026-12-{10 + number:02d}.csv"),
                  HEADER + row(f"2026-12-{10 + number:02d}T09:00:00.000+08:00", station, port, 1,
                               "succeeded"))
        # Every day of the week, all stations: the rows of 2026-12-11 to 2026-12-17.
        week = ["--from", "2026-12-11", "--to", "2026-12-17"]
        stations = ('stations in these days: "QA-1", "QA-2", "QA-3", "QA-4", "QA-5" and 2 more')
        ports = 'ports in these days: "/dev/ttyUSB0", "COM3"'
        days = ("days with records: 2026-12-11, 2026-12-12, 2026-12-13, 2026-12-14, 2026-12-15 "
                "and 2 more (the last 2026-12-17)")
        cases = [
            ("station in the wrong case", [host_path(share), *week, "--station", "qa-2"],
             ['no rows in this selection (2026-12-11 to 2026-12-17, --station "qa-2")', stations,
              ports, days,
              '"qa-2" is not the station "QA-2": names are matched exactly, case included']),
            ("unknown port", [host_path(share), *week, "--port", "COM9"],
             ['no rows in this selection (2026-12-11 to 2026-12-17, --port "COM9")', stations,
              ports, days]),
            ("a day without records",
             [host_path(share), "--from", "2026-12-20", "--to", "2026-12-20"],
             ["no rows in this selection (2026-12-20)", "no rows in these days", days]),
            ("one station's day",
             [host_path(share), "--from", "2026-12-12", "--to", "2026-12-12", "--port", "COM3"],
             ['no rows in this selection (2026-12-12, --port "COM3")',
              'stations in these days: "QA-2"', 'ports in these days: "/dev/ttyUSB0"', days]),
            ("an empty folder",
             [host_path(self.empty), "--from", "2026-12-17", "--to", "2026-12-17"],
             ["no rows in this selection (2026-12-17)",
              "no day files (records/YYYY-MM-DD.csv) in what was read"]),
        ]
        for name, args, lines in cases:
            with self.subTest(name):
                code, out, err = run(*args, "--lang", "en")
                self.assertEqual(code, 7, err)
                self.assertEqual(err.splitlines(), ["orvalen-report: " + line for line in lines])
                self.assertIn("No records in this selection.", out.decode("utf-8"))
        # The JSON is valid, its figures empty, and it lists what exists in full.
        code, out, err = run(host_path(share), *week, "--station", "qa-2", "--json")
        self.assertEqual(code, 7, err)
        doc = json.loads(out)
        self.assertEqual(doc["stations"], [])
        self.assertEqual(doc["totals"]["attempts"], 0)
        self.assertIsNone(doc["totals"]["yield"])
        self.assertEqual(doc["empty_selection"], {
            "stations": [f"QA-{n}" for n in range(1, 8)],
            "ports": ["/dev/ttyUSB0", "COM3"],
            "days": [f"2026-12-{d}" for d in range(11, 18)]})
        code, out, err = run(host_path(self.empty), "--json", "--from", "2026-12-17", "--to",
                             "2026-12-17")
        self.assertEqual(code, 7, err)
        self.assertEqual(json.loads(out)["empty_selection"],
                         {"stations": [], "ports": [], "days": []})
        # A selection with rows has no such key.
        code, out, err = run(host_path(share), *week, "--station", "QA-2", "--json")
        self.assertEqual(code, 0, err)
        self.assertNotIn("empty_selection", json.loads(out))

class JobReportTest(unittest.TestCase):
    """The share of job_fixture.py: rows with the job's 17 fields, a lot named with a comma
    and quotes, and a day file upgraded mid-day from 14 fields."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="orvalen-report-job-")
        cls.share = os.path.join(cls.scratch.name, "线体四")
        job_fixture.write_job_share(cls.share)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def report(self, *args, expect=0):
        code, out, err = run(host_path(self.share), "--from", job_fixture.FROM,
                             "--to", job_fixture.TO, *args)
        self.assertEqual(code, expect, err)
        return out

    def test_json_counts_every_row_of_the_upgraded_file(self):
        doc = json.loads(self.report("--json"))
        self.assertEqual(doc["skipped_rows"], 0, "the second header is no row")
        totals = doc["totals"]
        self.assertEqual({k: totals[k] for k in job_fixture.TOTALS}, job_fixture.TOTALS)
        # S2's rows before the upgrade, after it, and the earlier writer's after it.
        s2 = {s["station"]: s for s in doc["stations"]}["S2"]
        self.assertEqual(
            [(c["channel"], c["attempts"], c["succeeded"], c["failed"], c["interrupted"])
             for c in s2["channels"]], [(1, 4, 3, 1, 0), (2, 2, 1, 0, 1)])
        self.assertEqual(doc["lots"], job_fixture.LOTS)
        self.assertEqual(doc["operators"], job_fixture.OPERATORS)

    def test_csv_has_the_lots_and_operators_tables(self):
        rows = read_csv(self.report("--csv"))
        self.assertEqual(rows[:6], [
            ["station", "port", "channel", "attempts", "succeeded", "failed", "not_connected",
             "interrupted", "yield", "median_burn_ms", "longest_failure_run",
             "current_failure_run"],
            ["S1", "", "2", "1", "0", "0", "1", "0", "", "", "0", "0"],
            ["S1", "COM3", "1", "4", "4", "0", "0", "0", "1", "1000", "0", "0"],
            ["S1", "COM3", "2", "2", "0", "2", "0", "0", "0", "", "2", "2"],
            ["S2", "COM4", "1", "4", "3", "1", "0", "0", "0.75", "1000", "1", "0"],
            ["S2", "COM4", "2", "2", "1", "0", "0", "1", "1", "1000", "0", "0"]])
        # Products and stations one per line in their field; the lot's comma and quotes
        # come back whole.
        self.assertEqual(rows[6:], [
            [],
            ["lot"] + GROUP_KEYS,
            ["L-100", "BOARD-A\nBOARD-C", "S1\nS2", "2026-12-16T09:10:00.000+08:00",
             "2026-12-17T09:45:00.000+08:00", "6", "4", "1", "0", "1", "0.8",
             "1.3333333333333333"],
            ['Lot "7", rev B', "BOARD-B", "S1", "2026-12-16T14:00:00.000+08:00",
             "2026-12-16T14:40:00.000+08:00", "3", "1", "1", "1", "0", "0.5", "1"],
            [],
            ["operator"] + GROUP_KEYS,
            ["Smith, J", "BOARD-B", "S1", "2026-12-16T14:00:00.000+08:00",
             "2026-12-16T14:40:00.000+08:00", "3", "1", "1", "1", "0", "0.5", "1"],
            ["李四", "BOARD-C", "S2", "2026-12-17T09:30:00.000+08:00",
             "2026-12-17T09:45:00.000+08:00", "2", "1", "0", "0", "1", "1", "1"],
            ["王工", "BOARD-A\nBOARD-C", "S1\nS2", "2026-12-16T09:10:00.000+08:00",
             "2026-12-17T09:00:00.000+08:00", "4", "3", "1", "0", "0", "0.75", "1"]])

    def test_page_has_the_lots_and_operators_tables(self):
        for lang in ("en", "zh"):
            with self.subTest(lang=lang):
                page = os.path.join(self.scratch.name, "job-%s.html" % lang)
                self.report("--html", host_path(page), "--lang", lang)
                tables, headings = read_page(page)
                lot, operator = job_fixture.PAGE_FIRST_HEADER[lang]
                header = job_fixture.PAGE_HEADERS[lang]
                self.assertEqual(tables.get("lots"), [[lot] + header] + job_fixture.PAGE_LOTS)
                self.assertEqual(tables.get("operators"),
                                 [[operator] + header] + job_fixture.PAGE_OPERATORS)
                for heading in job_fixture.PAGE_HEADINGS[lang]:
                    self.assertIn(heading, headings)

    def test_the_job_selects_rows(self):
        cases = [  # (arguments, attempts, lots, operators)
            (["--lot", job_fixture.QUOTED_LOT], 3, [job_fixture.QUOTED_LOT], ["Smith, J"]),
            (["--lot", "L-100", "--lot", job_fixture.QUOTED_LOT], 9,
             ["L-100", job_fixture.QUOTED_LOT], ["Smith, J", "李四", "王工"]),
            (["--operator", "王工", "--product", "BOARD-C"], 1, ["L-100"], ["王工"]),
            (["--lot", "L-999"], 0, [], []),  # an empty selection: exit 7
        ]
        for args, attempts, lots, operators in cases:
            with self.subTest(args=args):
                doc = json.loads(self.report("--json", *args, expect=0 if attempts else 7))
                self.assertEqual(doc["totals"]["attempts"], attempts)
                self.assertEqual([g["lot"] for g in doc["lots"]], lots)
                self.assertEqual([g["operator"] for g in doc["operators"]], operators)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
