// What kind of stdout the human output writes to.
#pragma once

enum class StdoutKind {
    NotTerminal,    // a pipe or file: one plain line per job end
    PlainTerminal,  // a console without escape sequences: plain lines, summary table
    AnsiTerminal,   // a terminal that moves the cursor: the live board
};

// Looks at stdout and, on a Windows console, turns on escape sequences when it can.
StdoutKind PrepareStdout();
