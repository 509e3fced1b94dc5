#!/usr/bin/env python3
"""Reads a CSV file with Python's csv module and prints its rows as one JSON array.

Fails (exit 1) unless the file starts with a UTF-8 byte-order mark and every line
break outside a quoted field is CRLF.
"""
import csv
import json
import sys

with open(sys.argv[1], "rb") as raw:
    data = raw.read()
if not data.startswith(b"\xef\xbb\xbf"):
    sys.exit("no byte-order mark")
with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f, strict=True))
# csv accepts bare LF as well: check the line ends outside quotes by hand.
quoted = False
for i, byte in enumerate(data):
    if byte == ord('"'):
        quoted = not quoted
    elif byte == ord("\n") and not quoted and (i == 0 or data[i - 1] != ord("\r")):
        sys.exit("bare LF at byte %d" % i)
json.dump(rows, sys.stdout, ensure_ascii=False)
