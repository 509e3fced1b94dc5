#!/usr/bin/env python3
"""The command lines of orvalen-run, orvalen-report, orvalen-collect and orvalen-sim as a
person meets them: a usage error says "PROGRAM: message" and then
"Run PROGRAM --help for more." on stderr, with nothing on stdout and exit code 2;
-h, --help and --version print to stdout and exit 0.

usage: check_command_lines.py ORVALEN_RUN ORVALEN_REPORT ORVALEN_COLLECT ORVALEN_SIM
"""
import os
import subprocess
import sys
import unittest

RUN, REPORT, COLLECT, SIM = sys.argv[1:5]
NAMES = {RUN: "orvalen-run", REPORT: "orvalen-report", COLLECT: "orvalen-collect",
         SIM: "orvalen-sim"}
VERSION_LINE = {RUN: "orvalen-run ", REPORT: "orvalen-report ", COLLECT: "orvalen-collect ",
                SIM: "orvalen-sim "}


def run(program, *args):
    env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
    done = subprocess.run([program] + list(args), capture_output=True, env=env, timeout=60)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


class CommandLinesTest(unittest.TestCase):
    def test_usage_errors_read_the_same_in_every_program(self):
        cases = [
            # program, arguments, a part of the message
            (RUN, ["--colour"], "--colour"),
            (RUN, ["--port", "x", "--baud", "fast"], "fast"),
            (RUN, ["--json"], "--port"),
            (RUN, ["--port", "x", "--records", "/tmp", "--no-records"], "--no-records"),
            (RUN, ["--port", "x", "--channels", "failed", "--no-records"], "--channels failed"),
            (REPORT, ["--colour"], "--colour"),
            (REPORT, ["--from", "2026-02-30"], "2026-02-30"),
            (REPORT, ["--json", "--csv"], "--csv"),
            (REPORT, ["--db", ""], "--db"),
            (REPORT, ["--db", "host=/none", "/tmp"], "exclude each other"),
            (COLLECT, ["--colour"], "--colour"),
            (COLLECT, ["/tmp"], "--db"),
            (COLLECT, ["--db", "dbname=x"], "FOLDER"),
            (COLLECT, ["--db", "host='x", "/tmp"], "not valid"),
            (SIM, ["--colour"], "--colour"),
            (SIM, ["--burn-ms", "abc"], "abc"),
            (SIM, ["--burn-ms"], "needs a value"),
        ]
        for program, args, part in cases:
            name = NAMES[program]
            with self.subTest(program=name, args=args):
                code, out, err = run(program, *args)
                self.assertEqual(code, 2, err)
                self.assertEqual(out, "")
                lines = err.splitlines()
                self.assertEqual(len(lines), 2, err)
                self.assertTrue(lines[0].startswith(name + ": "), err)
                self.assertIn(part, lines[0])
                self.assertEqual(lines[1], f"Run {name} --help for more.")

    def test_the_runner_says_it_in_chinese_when_asked(self):
        cases = [
            (["--colour"], "多余的参数: --colour"),
            (["--port", "x", "--baud", "fast"], "--baud: 'fast' 不是 1 到 4000000 之间的整数"),
            (["--port", "x", "--records", "/tmp", "--no-records"],
             "--records 不能与 --no-records 同用"),
            (["--port"], "--port 需要一个值"),
            (["--port", "x", "--quantity", "5"], "--quantity 需要 --lot"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, out, err = run(RUN, "--lang", "zh", *args)
                self.assertEqual(code, 2, err)
                self.assertEqual(err, f"orvalen-run: {message}\n运行 orvalen-run --help 查看更多说明.\n")

    def test_help_and_version_everywhere(self):
        for program, name in NAMES.items():
            for flag in ("-h", "--help"):
                with self.subTest(program=name, flag=flag):
                    code, out, err = run(program, flag)
                    self.assertEqual((code, err), (0, ""))
                    self.assertIn("--version", out)
                    self.assertIn("-h", out)
            with self.subTest(program=name, flag="--version"):
                code, out, err = run(program, "--version")
                self.assertEqual((code, err), (0, ""))
                self.assertRegex(out, "^" + VERSION_LINE[program] + r"\d+\.\d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
