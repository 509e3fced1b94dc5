#!/usr/bin/env python3
"""orvalen-report --html on a generated line, in both languages: the page is
self-contained (no script, no outside font, picture or style), carries the summary,
the heat map, devices per hour and the Pareto as inline SVG and a print style; opened
in headless Chromium it logs no console message (the page's own security policy turns
any outside load into one: a control page shows that the check sees it), and the
screenshot shows the charts' colours. The lots and operators tables of job_fixture.py's
share, as Chromium's DOM holds them.

usage: check_html.py ORVALEN_REPORT ARTIFACTS_DIR
"""
import csv
import html
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import job_fixture

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "tools", "bench", "gen_line_records.py")
PROGRAM = sys.argv[1]
ARTIFACTS = sys.argv[2]
BAR_BLUE = "#3A7BD5"
WARNING_FRAME = "#D35400"
WEAK_ORANGE = "#FF8C00"


def chromium(page, screenshot, profile):
    """Opens page headless; returns the console messages Chromium logged."""
    done = subprocess.run(
        ["chromium", "--headless", "--no-sandbox", "--disable-gpu",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--no-first-run", "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
         "--window-size=1280,2000", "--screenshot=" + screenshot, "file://" + page],
        capture_output=True, text=True, timeout=180)
    return [line for line in done.stderr.splitlines() if ":CONSOLE" in line]


def chromium_dom(page, profile):
    """The page's DOM as headless Chromium serialises it after loading."""
    done = subprocess.run(
        ["chromium", "--headless", "--no-sandbox", "--disable-gpu",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--no-first-run", "--user-data-dir=" + profile, "--dump-dom", "file://" + page],
        capture_output=True, text=True, timeout=180)
    return done.stdout


class _TextsById(html.parser.HTMLParser):
    """The text of each element with an id, its descendants' text included (a space
    between elements)."""

    def __init__(self):
        super().__init__()
        self.texts = {}
        self.open = []  # (tag, id or None)

    def handle_starttag(self, tag, attrs):
        if tag in ("meta", "br", "line", "rect", "polyline"):
            return
        ident = dict(attrs).get("id")
        self.handle_data(" ")
        self.open.append((tag, ident))
        if ident is not None:
            self.texts[ident] = ""

    def handle_endtag(self, tag):
        while self.open:
            if self.open.pop()[0] == tag:
                break

    def handle_data(self, data):
        for _, ident in self.open:
            if ident is not None:
                self.texts[ident] += data


def texts_by_id(dom):
    parser = _TextsById()
    parser.feed(dom)
    parser.close()
    return {ident: " ".join(text.split()) for ident, text in parser.texts.items()}


def colours(png):
    """The colours of a picture, as ImageMagick's histogram names them (#RRGGBB)."""
    out = subprocess.run(["convert", png, "-format", "%c", "histogram:info:-"],
                         capture_output=True, text=True, check=True).stdout
    return set(re.findall(r"#[0-9A-F]{6}", out))


class HtmlPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="orvalen-html-")
        line = os.path.join(cls.scratch, "line")
        subprocess.run([sys.executable, GENERATOR, line, "--stations", "3", "--days", "2",
                        "--batches", "60", "--first-day", "2026-12-16", "--seed", "7"], check=True)
        cls.line = line
        os.makedirs(ARTIFACTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def page(self, lang):
        path = os.path.join(self.scratch, "report-%s.html" % lang)
        done = subprocess.run([PROGRAM, self.line, "--from", "2026-12-16", "--to", "2026-12-17",
                               "--html", path, "--lang", lang], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(path, encoding="utf-8") as f:
            return path, f.read()

    def test_page_is_self_contained_with_its_charts(self):
        for lang, words in (("en", ["Line yield", "Devices per hour", "Failure reasons"]),
                            ("zh", ["产线良率", "每小时颗数", "失败原因"])):
            with self.subTest(lang=lang):
                _, html = self.page(lang)
                for outside in ("<script", "http:", "https:", "url(", "@import", "<img", "<link",
                                "src="):
                    self.assertNotIn(outside, html.lower())
                for part in ("<svg id=heatmap", "<svg id=throughput", "<svg id=pareto",
                             "@media print", "class=weak", "LINE-03"):
                    self.assertIn(part, html)
                for word in words:
                    self.assertIn(word, html)

    def test_chromium_shows_the_charts_without_a_console_message(self):
        control = os.path.join(self.scratch, "control.html")
        with open(control, "w") as f:
            f.write("<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" "
                    "content=\"default-src 'none'\"><img src=\"http://example.invalid/a.png\">")
        self.assertTrue(chromium(control, os.path.join(self.scratch, "control.png"),
                                 os.path.join(self.scratch, "profile-control")),
                        "Chromium's console log is not seen: the check below would prove nothing")
        for lang in ("en", "zh"):
            with self.subTest(lang=lang):
                page, _ = self.page(lang)
                shot = os.path.join(ARTIFACTS, "report-html-%s.png" % lang)
                messages = chromium(page, shot, os.path.join(self.scratch, "profile-" + lang))
                self.assertEqual(messages, [])
                seen = colours(shot)
                self.assertIn(BAR_BLUE, seen, "no bar of devices per hour on the screenshot")
                self.assertIn(WEAK_ORANGE, seen, "no weak channel's frame on the screenshot")

    def test_chromium_finds_the_lots_and_operators_tables(self):
        share = os.path.join(self.scratch, "job-share")
        job_fixture.write_job_share(share)
        for lang in ("en", "zh"):
            with self.subTest(lang=lang):
                path = os.path.join(self.scratch, "job-%s.html" % lang)
                done = subprocess.run([PROGRAM, share, "--from", job_fixture.FROM, "--to",
                                       job_fixture.TO, "--html", path, "--lang", lang],
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                dom = chromium_dom(path, os.path.join(self.scratch, "profile-dom-" + lang))
                tables, headings = job_fixture.tables(dom)
                self.assertIn("heatmap", dom, "Chromium gave the page's DOM")
                lot, operator = job_fixture.PAGE_FIRST_HEADER[lang]
                header = job_fixture.PAGE_HEADERS[lang]
                self.assertEqual(tables.get("lots"), [[lot] + header] + job_fixture.PAGE_LOTS)
                self.assertEqual(tables.get("operators"),
                                 [[operator] + header] + job_fixture.PAGE_OPERATORS)
                self.assertEqual(headings[-2:], list(job_fixture.PAGE_HEADINGS[lang]))

    def dom_of(self, folder, lang, *args):
        """The DOM, as Chromium holds it, of the page of folder for args, and its texts by id."""
        name = "dom-%d-%s" % (len(os.listdir(self.scratch)), lang)
        path = os.path.join(self.scratch, name + ".html")
        done = subprocess.run([PROGRAM, folder, "--html", path, "--lang", lang] + list(args),
                              capture_output=True, timeout=60)
        self.assertIn(done.returncode, (0, 7), done.stderr)
        dom = chromium_dom(path, os.path.join(self.scratch, "profile-" + name))
        self.assertIn("</h1>", dom, "Chromium gave the page's DOM")
        return texts_by_id(dom)

    def test_chromium_finds_the_selection_in_the_title_and_totals(self):
        share = os.path.join(self.scratch, "title-share")
        job_fixture.write_job_share(share)
        period = ["--from", job_fixture.FROM, "--to", job_fixture.TO]
        cases = [
            ("en", [], "Line yield", "Totals All stations"),
            ("zh", [], "产线良率", "合计 全部工位"),
            ("en", ["--station", "S1"], "Yield · Station S1", "Totals Station S1"),
            ("zh", ["--station", "S1", "--port", "COM3", "--lot", "L-100"],
             "良率 · 工位 S1 · 端口 COM3 · 批号 L-100", "合计 工位 S1 · 端口 COM3 · 批号 L-100"),
            ("en", ["--port", "COM4", "--lot", "L-100"], "Yield · Port COM4 · Lot L-100",
             "Totals Port COM4 · Lot L-100"),
        ]
        for lang, args, title, totals in cases:
            with self.subTest(lang=lang, args=args):
                texts = self.dom_of(share, lang, *(period + args))
                self.assertEqual(texts.get("title"), title)
                self.assertTrue(texts.get("totals", "").startswith(totals), texts.get("totals"))

    def test_chromium_finds_the_header(self):
        share = os.path.join(self.scratch, "header-share")
        job_fixture.write_job_share(share)
        period = ["--from", job_fixture.FROM, "--to", job_fixture.TO]
        days = job_fixture.FROM + " – " + job_fixture.TO
        cases = [
            ("en", [], "none (every row)"),
            ("zh", [], "无 (全部记录)"),
            ("en", ["--station", "S2", "--operator", "李四"], "Station S2 · Operator 李四"),
            ("zh", ["--port", "COM3", "--lot", "L-100"], "端口 COM3 · 批号 L-100"),
        ]
        for lang, args, filters in cases:
            with self.subTest(lang=lang, args=args):
                texts = self.dom_of(share, lang, *(period + args))
                # Made now, in local time with its offset.
                self.assertRegex(texts.get("made", ""),
                                 r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?([+-]\d\d:\d\d|Z)$")
                self.assertEqual(texts.get("read"), share)
                self.assertEqual(texts.get("days"), days)
                self.assertEqual(texts.get("filters"), filters)
                label = "Folders read" if lang == "en" else "读取的文件夹"
                self.assertTrue(texts.get("about", "").startswith(
                    ("Made " if lang == "en" else "生成时间 ")), texts.get("about"))
                self.assertIn(label, texts.get("about", ""))

    def test_chromium_shows_the_warning_of_what_was_not_read(self):
        share = os.path.join(self.scratch, "warning-share")
        job_fixture.write_job_share(share)
        records = os.path.join(share, "S2", "records")
        # Two rows that do not parse after the header (lines 2 and 3), and a day file that
        # cannot be opened.
        with open(os.path.join(records, "2026-12-15.csv"), "w", encoding="utf-8",
                  newline="") as f:
            f.write("\ufeff" + ",".join(job_fixture.HEADER) + "\r\nnot a row\r\n"
                    "1,2,3\r\n")
        os.symlink(os.path.join(share, "gone.csv"), os.path.join(records, "2026-12-14.csv"))
        period = ["--from", "2026-12-14", "--to", job_fixture.TO]
        cases = [("en", "2 rows skipped (did not parse)", "Day files that could not be read: 1"),
                 ("zh", "2 行被跳过 (无法解析)", "无法读取的日文件: 1")]
        for lang, skipped, unreadable in cases:
            with self.subTest(lang=lang):
                texts = self.dom_of(share, lang, *period)
                self.assertEqual(texts.get("skipped"), skipped)
                self.assertEqual(texts.get("unreadable"), unreadable)
                warning = texts.get("warning", "")
                self.assertIn("2026-12-15.csv:2: ", warning)
                self.assertIn("2026-12-15.csv:3: ", warning)
                self.assertIn("2026-12-14.csv", warning)
        # Nothing left out: no warning.
        texts = self.dom_of(share, "en", "--from", job_fixture.FROM, "--to", job_fixture.TO)
        self.assertNotIn("warning", texts)
        # The warning's frame on the screenshot.
        page = os.path.join(self.scratch, "warning.html")
        subprocess.run([PROGRAM, share, "--html", page] + period, capture_output=True,
                       timeout=60)
        shot = os.path.join(ARTIFACTS, "report-html-warning.png")
        self.assertEqual(chromium(page, shot, os.path.join(self.scratch, "profile-warning")), [])
        self.assertIn(WARNING_FRAME, colours(shot), "no warning's frame on the screenshot")

    def test_chromium_finds_the_pareto_labelled_by_reason_and_status(self):
        share = os.path.join(self.scratch, "pareto-share")
        records = os.path.join(share, "P1", "records")
        os.makedirs(records)
        long_reason = "Verify failed at 0x08001234: flash word mismatch"
        # (reason, step, code, status, rows)
        groups = [("校验失败", "status", "", "2", 4), ("校验失败", "status", "", "3", 3),
                  ("cmdError:Is Busy Now", "channel_check", "6", "", 2),
                  (long_reason, "status", "", "5", 1), ("", "channel_start", "9", "", 1)]
        with open(os.path.join(records, "2026-12-17.csv"), "w", encoding="utf-8-sig",
                  newline="") as f:
            writer = csv.writer(f, lineterminator="\r\n")
            writer.writerow(job_fixture.HEADER)
            minute = 0
            for reason, step, code, status, rows in groups:
                for _ in range(rows):
                    at = "2026-12-17T09:%02d:00.000+08:00" % minute
                    minute += 1
                    writer.writerow([minute, at, at, 900, "P1", "COM3", 115200, 1, "failed",
                                     step, code, reason, status, 4, "", "", ""])
        cut = long_reason[:27] + "…"
        labels = {"en": ["校验失败 · Status 2", "校验失败 · Status 3", "cmdError:Is Busy Now",
                         "channel_start · Code 9", cut],
                  "zh": ["校验失败 · 状态 2", "校验失败 · 状态 3", "cmdError:Is Busy Now",
                         "channel_start · 代码 9", cut]}
        for lang in ("en", "zh"):
            with self.subTest(lang=lang):
                path = os.path.join(self.scratch, "pareto-%s.html" % lang)
                done = subprocess.run([PROGRAM, share, "--from", "2026-12-17", "--to",
                                       "2026-12-17", "--html", path, "--lang", lang],
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                dom = chromium_dom(path, os.path.join(self.scratch, "profile-pareto-" + lang))
                shown = [html.unescape(label) for label in
                         re.findall(r'<text class="reason"[^>]*>([^<]*)</text>', dom)]
                self.assertEqual(shown, labels[lang])
                self.assertIn(html.escape(long_reason, quote=False) + " · ", dom,
                              "the whole reason in the bar's title")
                tables, _ = job_fixture.tables(dom)
                rows = tables.get("failures")
                self.assertEqual([row[3:] for row in rows[1:]],
                                 [["status", "–", "2", "校验失败"], ["status", "–", "3", "校验失败"],
                                  ["channel_check", "6", "–", "cmdError:Is Busy Now"],
                                  ["channel_start", "9", "–", ""],
                                  ["status", "–", "5", long_reason]])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
