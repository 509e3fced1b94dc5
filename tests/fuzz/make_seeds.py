#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (corpus/<target>/<name>).

Run from anywhere; the files are committed, this script documents how they were made.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def frame(command, data, crc=None, tailer=b"ED", length=None):
    length = len(data) if length is None else length
    body = bytes([command]) + struct.pack("<H", length) + bytes(data)
    crc = zlib.crc32(body) if crc is None else crc
    return b"AT" + body + struct.pack("<I", crc) + tailer


def pieces(flags, fail_at, parts):
    """parts: (gap ms since previous piece, bytes)."""
    out = bytes([flags]) + struct.pack("<H", fail_at)
    for gap, data in parts:
        out += struct.pack("<H", gap) + bytes([len(data)]) + data
    return out


ACK = frame(254, [0])
STATUS_DONE = frame(5, [3, 1])
ERROR_6 = frame(255, [6])


def crc_ending_in_ed():
    # A status reply whose checksum's last two bytes are E,D: cut there, the bytes so
    # far already end like a whole reply.
    for a in range(256):
        for b in range(256):
            f = frame(5, [a, b])
            if f[9:11] == b"ED":
                return f
    raise RuntimeError("none found")


PARSE = {
    "empty": b"",
    "ack": ACK,
    "status-reply": STATUS_DONE,
    "channel-start": frame(3, [4, 0]),
    "error-200": frame(255, [200]),
    "bad-checksum": frame(254, [0], crc=0x12345678),
    "bad-header": b"AX" + ACK[2:],
    "bad-tailer": ACK[:-2] + b"XY",
    "short": ACK[:10],
    "long": ACK + b"\x00",
    "length-mismatch": frame(254, [0, 0]),
    "length-65535": frame(1, [0], length=0xFFFF),
    "unsupported-9": frame(9, []),
    "ack-bad-length": frame(254, [], length=0),
}

ED_CHECKSUM = crc_ending_in_ed()
RECEIVE = {
    "ack-whole": pieces(0, 0, [(0, ACK)]),
    "ack-three-pieces-900ms": pieces(0, 0, [(5, ACK[:3]), (900, ACK[3:8]), (900, ACK[8:])]),
    "gap-over-silence": pieces(0, 0, [(0, ACK[:4]), (1100, ACK[4:])]),
    "stale-then-reply": pieces(4, 0, [(0, STATUS_DONE[:7]), (10, ACK)]),
    "error-6": pieces(0, 0, [(1, ERROR_6)]),
    "stray-byte": pieces(0, 0, [(0, b"\x00" + ACK)]),
    "checksum-ends-in-ed": pieces(0, 0, [(0, ED_CHECKSUM[:11]), (20, ED_CHECKSUM[11:])]),
    "no-answer": pieces(0, 0, []),
    "endless-trickle": pieces(0, 0, [(900, b"AT" + bytes(20))] + [(900, bytes(8))] * 8),
    "flood-without-tailer": pieces(0, 0, [(0, b"AT" + bytes(200))]),
    "status-query-fails": pieces(1, 300, [(600, ACK)]),
    "read-fails": pieces(2, 0, [(50, ACK[:5]), (50, ACK[5:])]),
    "clock-wraps": pieces(8, 0, [(999, ACK[:6]), (999, ACK[6:])]),
    "coarse-sleeps": pieces(0xF8, 0, [(500, ACK[:6]), (990, ACK[6:])]),
    "bad-checksum": pieces(0, 0, [(0, frame(254, [0], crc=0x12345678))]),
    # Sleeps of 16 ms: the rest arrives at 995 ms, inside the silence; the first look
    # after it comes at 1008 ms, past the silence's end.
    "rest-seen-past-the-silence": pieces(0xF0, 0, [(0, ACK[:5]), (995, ACK[5:])]),
    # Sleeps of 5 ms: the rest arrives at 997 ms, inside the silence, and the next look
    # falls exactly on the silence's end.
    "rest-just-inside-silence": pieces(0x40, 0, [(0, ACK[:5]), (997, ACK[5:])]),
}


# record_reader: a day file's bytes after one byte that chooses the piece size.
RECORD_HEADER = (
    "\ufeffrecord,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,"
    "reason,status,polls\r\n"
).encode()


def record_row(channel, outcome, reason="", port="COM3"):
    return (
        "1,2026-12-17T09:15:00.001+08:00,2026-12-17T09:15:12.410+08:00,12409,S1,%s,115200,"
        "%d,%s,status,,%s,1,5\r\n" % (port, channel, outcome, reason)
    ).encode()


RECORDS = {
    "day-file": RECORD_HEADER + record_row(1, "succeeded")
    + record_row(2, "failed", '"Verify failed, ""addr"""') + record_row(3, "not_connected", "", ""),
    "quoted-line-break": RECORD_HEADER + record_row(1, "failed", '"two\r\nlines"')
    + record_row(2, "succeeded"),
    "cut-last-row": RECORD_HEADER + record_row(1, "succeeded") + record_row(2, "failed")[:40],
    "bare-lf-and-stray-quote": RECORD_HEADER + b"x\n" + record_row(1, "failed", 'a"b')
    + record_row(4, "refused"),
    "open-quote": RECORD_HEADER + b'1,2,"never closed\r\n\r\n' + record_row(1, "succeeded"),
    "long-row": RECORD_HEADER + record_row(1, "failed", "x" * 300) + record_row(2, "succeeded"),
}
# Found by the fuzzer: a second mark after the first, read in pieces of 11 bytes.
TWO_MARKS = (b"\n\xef\xbb\xbf" + RECORD_HEADER + b'1,2,"never closed\r\n\r\n'
             + b"1,2026-12-17T09:15:00.001+08:00,2026-12-17T09:15:12.410+08:00,12408,S1,COM3,"
             b"115200,1,succeeded,status,,,1,5\r\n")
RECORDS = {name: bytes([len(name)]) + data for name, data in RECORDS.items()}
RECORDS["two-marks-in-pieces"] = TWO_MARKS


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


write("parse_package", PARSE)
write("receive_path", RECEIVE)
write("record_reader", RECORDS)
