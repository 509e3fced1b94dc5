#!/usr/bin/env python3
"""Writes a generated line's record folders: STATIONS stations (one folder each, port
COM3), CHANNELS channels, DAYS day files from FIRST_DAY, BATCHES start-all batches a day
between 06:00 and 24:00 local (+08:00). Seeded, so the same arguments give the same
bytes.

The failure mix: most channels yield about 97% (verify failures, the controller busy,
silence); one or two sockets per station are wearing out (70 to 85%); a few batches run
without a connection (not_connected, port empty) or are interrupted.

usage: gen_line_records.py OUT [--stations 50] [--channels 24] [--days 30]
                           [--batches 280] [--first-day 2026-11-01] [--seed 1]
"""
import argparse
import datetime
import os
import random

HEADER = ("\ufeffrecord,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,"
          "reason,status,polls\r\n")
FAILURES = [  # (weight, outcome, step, code, reason, status)
    (50, "failed", "status", "", "Verify failed", "2"),
    (20, "failed", "status", "", '"Erase failed, block 3"', "4"),
    (12, "refused", "channel_check", "6", "cmdError:Is Busy Now", ""),
    (8, "no_answer", "status", "", "No reply", ""),
    (6, "failed", "status", "", "Burn timeout", "0"),
    (4, "refused", "channel_start", "9", "cmdError:Socket Open", ""),
]
FAILURE_WEIGHTS = [f[0] for f in FAILURES]


def stamp(day_text, next_day_text, ms):
    """Local time ms milliseconds after the day's midnight (the next day's past 24:00)."""
    if ms >= 86400000:
        day_text, ms = next_day_text, ms - 86400000
    seconds, milli = divmod(ms, 1000)
    minutes, second = divmod(seconds, 60)
    hour, minute = divmod(minutes, 60)
    return "%sT%02d:%02d:%02d.%03d+08:00" % (day_text, hour, minute, second, milli)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--stations", type=int, default=50)
    parser.add_argument("--channels", type=int, default=24)
    parser.add_argument("--days", type=int, default=30)
    parser.add_argument("--batches", type=int, default=280)
    parser.add_argument("--first-day", default="2026-11-01")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    first = datetime.date.fromisoformat(args.first_day)
    spacing_ms = 18 * 3600 * 1000 // args.batches
    for s in range(args.stations):
        station = "LINE-%02d" % (s + 1)
        weak = set(rng.sample(range(1, args.channels + 1), k=rng.choice([1, 2])))
        burn = rng.randint(9000, 15000)
        folder = os.path.join(args.out, station, "records")
        os.makedirs(folder, exist_ok=True)
        record = 0
        for d in range(args.days):
            day = first + datetime.timedelta(days=d)
            day_text = day.isoformat()
            next_text = (day + datetime.timedelta(days=1)).isoformat()
            rows = [HEADER]
            for b in range(args.batches):
                begin = 6 * 3600 * 1000 + b * spacing_ms + rng.randrange(20000)
                begin_text = stamp(day_text, next_text, begin)
                fate = rng.random()
                for ch in range(1, args.channels + 1):
                    record += 1
                    port, baud, step, code, reason, status = "COM3", "115200", "status", "", "", "1"
                    polls = 0
                    if fate < 0.002:
                        outcome, ms, port, baud, step = "not_connected", 0, "", "", "link_check"
                        status = ""
                    elif fate < 0.004:
                        outcome, ms, status = "interrupted", rng.randint(100, 5000), ""
                    elif rng.random() < (0.03 if ch not in weak else 0.15 + 0.15 * (d / args.days)):
                        _, outcome, step, code, reason, status = rng.choices(
                            FAILURES, FAILURE_WEIGHTS)[0]
                        ms = rng.randint(50, burn)
                        polls = ms // 500
                    else:
                        outcome, ms = "succeeded", burn + rng.randint(-800, 800)
                        polls = ms // 500
                    ended = stamp(day_text, next_text, begin + ms + ch * 7)
                    rows.append("%d,%s,%s,%d,%s,%s,%s,%d,%s,%s,%s,%s,%s,%d\r\n" % (
                        record, begin_text, ended, ms, station, port, baud, ch, outcome,
                        step, code, reason, status, polls))
            with open(os.path.join(folder, day_text + ".csv"), "w", encoding="utf-8",
                      newline="") as f:
                f.writelines(rows)


if __name__ == "__main__":
    main()
