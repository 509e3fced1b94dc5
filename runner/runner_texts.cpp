#include "runner/runner_texts.h"

namespace {

const RunnerTexts kEnglish = {
    "Burns channels of the station's controller without the window, for line "
    "automation: the same jobs as start-all, one exchange at a time on the line. "
    "Never prompts; every wait is bounded.",
    "serial port of the controller (COM3, /dev/ttyUSB0, ...)",
    "baud rate of the line",
    "channels to burn: numbers 1-24, ranges and lists (1-24, 1,3,7-9); default all",
    "give up on a burn still reporting status 0 after this many seconds (failed, "
    "reason \"Burn timeout\"); 0 = wait for the verdict",
    "folder of the production record (records/ and logs/ inside; default: the window's, "
    "$XDG_DATA_HOME/orvalen-terminal or %LOCALAPPDATA%\\Orvalen Terminal)",
    "write no production record",
    "JSON Lines on stdout: run_start, job_start, job_end, run_end",
    "list the serial ports and exit (with --json: one JSON array)",
    "print the version and exit",
    "print this help and exit",
    "\nExit codes:\n"
    "  0    every requested channel succeeded\n"
    "  1    at least one requested channel did not succeed\n"
    "  2    usage error (bad option or value)\n"
    "  3    the port could not be opened (the message says why)\n"
    "  130  interrupted (SIGINT/SIGTERM, Ctrl-C/Ctrl-Break); a second interrupt exits at once\n"
    "\nExamples:\n"
    "  orvalen-run --port /dev/ttyUSB0 --channels 1-12\n"
    "  orvalen-run --port COM3 --json | jq -c 'select(.event == \"job_end\")'\n"
    "  orvalen-run --list-ports --json\n",

    "a port is required (or --list-ports)",
    "record",
    "no records folder found (give --records DIR, or --no-records): the run writes none",
    "the folder cannot be written and the records kept in memory are full: records dropped",
    "the folder can be written again: kept records written",
    "a partial last row was set aside in",
    "records not written when the run ended",
    "the last records were not on the disk within the bound",

    "cannot open port",
    "no serial ports found",

    "orvalen-run",
    "channel",
    "waiting",
    {"starting", "connected", "not connected", "burning", "succeeded", "failed"},
    "polls",
    "interrupted: stopping the jobs (interrupt again to exit at once)",
    "interrupted again: exiting at once",

    "Summary",
    "succeeded",
    "not succeeded",
    "elapsed",
    "exit code",
    "channel  outcome        step            code  status  polls  duration  reason",
};

}  // namespace

const RunnerTexts& Texts() {
    return kEnglish;
}
