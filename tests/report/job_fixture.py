"""A small line share whose rows carry the production job, with its figures worked out
by hand, for check_report.py and check_html.py.

Station S1 wrote 2026-12-16.csv with the job's columns (17 fields): lot L-100 and a lot
whose name holds a comma and quotes, one row without a job. Station S2's 2026-12-17.csv
was begun by an earlier version (14 fields) and upgraded mid-day: the header with the
job's columns follows its first rows, then rows with the job, then one more row from an
earlier writer sharing the folder. Every row counts; none is skipped.

Also: tables(html), the page's tables with an id, as rows of cell texts.
"""
import csv
import html.parser
import io
import os

OLD_HEADER = ["record", "started", "ended", "duration_ms", "station", "port", "baud", "channel",
              "outcome", "step", "code", "reason", "status", "polls"]
HEADER = OLD_HEADER + ["lot", "product", "operator"]
QUOTED_LOT = 'Lot "7", rev B'

FROM, TO = "2026-12-16", "2026-12-17"

# (ended, station, port, channel, outcome, (lot, product, operator) or None for 14 fields)
S1_ROWS = [
    ("2026-12-16T09:10:00.000+08:00", "S1", "COM3", 1, "succeeded", ("L-100", "BOARD-A", "王工")),
    ("2026-12-16T09:20:00.000+08:00", "S1", "COM3", 2, "failed", ("L-100", "BOARD-A", "王工")),
    ("2026-12-16T10:05:00.000+08:00", "S1", "COM3", 1, "succeeded", ("L-100", "BOARD-A", "王工")),
    ("2026-12-16T14:00:00.000+08:00", "S1", "COM3", 1, "succeeded",
     (QUOTED_LOT, "BOARD-B", "Smith, J")),
    ("2026-12-16T14:30:00.000+08:00", "S1", "", 2, "not_connected",
     (QUOTED_LOT, "BOARD-B", "Smith, J")),
    ("2026-12-16T14:40:00.000+08:00", "S1", "COM3", 2, "refused",
     (QUOTED_LOT, "BOARD-B", "Smith, J")),
    ("2026-12-16T15:00:00.000+08:00", "S1", "COM3", 1, "succeeded", ("", "", "")),
]
S2_BEFORE_UPGRADE = [
    ("2026-12-17T08:00:00.000+08:00", "S2", "COM4", 1, "succeeded", None),
    ("2026-12-17T08:10:00.000+08:00", "S2", "COM4", 1, "failed", None),
]
S2_AFTER_UPGRADE = [
    ("2026-12-17T09:00:00.000+08:00", "S2", "COM4", 1, "succeeded", ("L-100", "BOARD-C", "王工")),
    ("2026-12-17T09:30:00.000+08:00", "S2", "COM4", 2, "interrupted",
     ("L-100", "BOARD-C", "李四")),
    ("2026-12-17T09:45:00.000+08:00", "S2", "COM4", 2, "succeeded", ("L-100", "BOARD-C", "李四")),
    ("2026-12-17T10:00:00.000+08:00", "S2", "COM4", 1, "succeeded", None),
]

# 13 rows: 8 succeeded, 3 failed (a refusal among them), 1 not connected, 1 interrupted;
# ended in 7 local hours (S1: 16T09, 10, 14, 15; S2: 17T08, 09, 10).
TOTALS = {"attempts": 13, "succeeded": 8, "failed": 3, "not_connected": 1, "interrupted": 1,
          "yield": 8 / 11, "devices_per_hour": 8 / 7}

# The lots and operators as the JSON gives them, by name (bytes ascending).
LOTS = [
    {"lot": "L-100", "products": ["BOARD-A", "BOARD-C"], "stations": ["S1", "S2"],
     "first_ended": "2026-12-16T09:10:00.000+08:00",
     "last_ended": "2026-12-17T09:45:00.000+08:00",
     "attempts": 6, "succeeded": 4, "failed": 1, "not_connected": 0, "interrupted": 1,
     "yield": 0.8, "devices_per_hour": 4 / 3},  # hours 16T09, 16T10, 17T09
    {"lot": QUOTED_LOT, "products": ["BOARD-B"], "stations": ["S1"],
     "first_ended": "2026-12-16T14:00:00.000+08:00",
     "last_ended": "2026-12-16T14:40:00.000+08:00",
     "attempts": 3, "succeeded": 1, "failed": 1, "not_connected": 1, "interrupted": 0,
     "yield": 0.5, "devices_per_hour": 1.0},
]
OPERATORS = [
    {"operator": "Smith, J", "products": ["BOARD-B"], "stations": ["S1"],
     "first_ended": "2026-12-16T14:00:00.000+08:00",
     "last_ended": "2026-12-16T14:40:00.000+08:00",
     "attempts": 3, "succeeded": 1, "failed": 1, "not_connected": 1, "interrupted": 0,
     "yield": 0.5, "devices_per_hour": 1.0},
    {"operator": "李四", "products": ["BOARD-C"], "stations": ["S2"],
     "first_ended": "2026-12-17T09:30:00.000+08:00",
     "last_ended": "2026-12-17T09:45:00.000+08:00",
     "attempts": 2, "succeeded": 1, "failed": 0, "not_connected": 0, "interrupted": 1,
     "yield": 1.0, "devices_per_hour": 1.0},
    {"operator": "王工", "products": ["BOARD-A", "BOARD-C"], "stations": ["S1", "S2"],
     "first_ended": "2026-12-16T09:10:00.000+08:00",
     "last_ended": "2026-12-17T09:00:00.000+08:00",
     "attempts": 4, "succeeded": 3, "failed": 1, "not_connected": 0, "interrupted": 0,
     "yield": 0.75, "devices_per_hour": 1.0},
]

# The page's cells of the same groups (products and stations joined by ", ", yield in
# percent, devices per hour to one decimal).
PAGE_LOTS = [
    ["L-100", "BOARD-A, BOARD-C", "S1, S2", "2026-12-16T09:10:00.000+08:00",
     "2026-12-17T09:45:00.000+08:00", "6", "4", "1", "0", "1", "80.0%", "1.3"],
    [QUOTED_LOT, "BOARD-B", "S1", "2026-12-16T14:00:00.000+08:00",
     "2026-12-16T14:40:00.000+08:00", "3", "1", "1", "1", "0", "50.0%", "1.0"],
]
PAGE_OPERATORS = [
    ["Smith, J", "BOARD-B", "S1", "2026-12-16T14:00:00.000+08:00",
     "2026-12-16T14:40:00.000+08:00", "3", "1", "1", "1", "0", "50.0%", "1.0"],
    ["李四", "BOARD-C", "S2", "2026-12-17T09:30:00.000+08:00", "2026-12-17T09:45:00.000+08:00",
     "2", "1", "0", "0", "1", "100.0%", "1.0"],
    ["王工", "BOARD-A, BOARD-C", "S1, S2", "2026-12-16T09:10:00.000+08:00",
     "2026-12-17T09:00:00.000+08:00", "4", "3", "1", "0", "0", "75.0%", "1.0"],
]
# The header row of each table, by language.
PAGE_HEADERS = {
    "en": ["Products", "Stations", "First ended", "Last ended", "Attempts", "Succeeded",
           "Failed", "Not conn.", "Interr.", "Yield", "Devices/h"],
    "zh": ["产品", "工位", "最早结束", "最晚结束", "尝试", "成功", "失败", "未连接", "中断",
           "良率", "每小时颗数"],
}
PAGE_FIRST_HEADER = {"en": ("Lot", "Operator"), "zh": ("批号", "操作员")}
PAGE_HEADINGS = {"en": ("Lots", "Operators"), "zh": ("按批号统计", "按操作员统计")}


def _lines(rows, number):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    for ended, station, port, channel, outcome, job in rows:
        number += 1
        fields = [number, ended, ended, 1000, station, port, "115200" if port else "", channel,
                  outcome, "status", "", "", "", 4]
        writer.writerow(fields + list(job) if job is not None else fields)
    return out.getvalue(), number


def _header(names):
    return ",".join(names) + "\r\n"


def write_job_share(share):
    """Writes the two stations' folders below share."""
    s1 = os.path.join(share, "S1", "records")
    s2 = os.path.join(share, "S2", "records")
    os.makedirs(s1)
    os.makedirs(s2)
    rows, _ = _lines(S1_ROWS, 0)
    with open(os.path.join(s1, "2026-12-16.csv"), "w", encoding="utf-8", newline="") as f:
        f.write("\ufeff" + _header(HEADER) + rows)
    before, number = _lines(S2_BEFORE_UPGRADE, 0)
    after, _ = _lines(S2_AFTER_UPGRADE, number)
    with open(os.path.join(s2, "2026-12-17.csv"), "w", encoding="utf-8", newline="") as f:
        f.write("\ufeff" + _header(OLD_HEADER) + before + _header(HEADER) + after)


class _Tables(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tables = {}
        self.headings = []  # the text of every h2, in order
        self.table = None
        self.cell = None
        self.heading = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "table":
            self.table = self.tables.setdefault(attrs.get("id"), [])
        elif tag == "tr" and self.table is not None:
            self.table.append([])
        elif tag in ("td", "th") and self.table is not None:
            self.cell = ""
        elif tag == "h2":
            self.heading = ""

    def handle_endtag(self, tag):
        if tag == "table":
            self.table = None
        elif tag in ("td", "th") and self.cell is not None:
            self.table[-1].append(self.cell)
            self.cell = None
        elif tag == "h2" and self.heading is not None:
            self.headings.append(self.heading)
            self.heading = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        if self.heading is not None:
            self.heading += data


def tables(page):
    """The page's tables by id (None for those without), each as rows of cell texts, and
    its h2 headings."""
    parser = _Tables()
    parser.feed(page)
    parser.close()
    return parser.tables, parser.headings
