// Every text of the runner that a person reads (help, board, plain lines, summary,
// errors), one table per language; --lang chooses (channels/language.h). The
// JSON output and the production record carry words of job_outcome.h, never these.
#pragma once

#include <string>

#include "channels/channel_state.h"
#include "channels/job_outcome.h"

struct RunnerTexts {
    // --help
    const char* description;
    const char* portHelp;
    const char* baudHelp;
    const char* channelsHelp;
    const char* burnTimeoutHelp;
    const char* recordsHelp;
    const char* noRecordsHelp;
    const char* stationHelp;
    const char* lotHelp;
    const char* productHelp;
    const char* operatorHelp;
    const char* quantityHelp;
    const char* lineFolderHelp;
    const char* jsonHelp;
    const char* langHelp;
    const char* listPortsHelp;
    const char* socketLifeHelp;
    const char* socketReplacedHelp;
    const char* versionHelp;
    const char* helpHelp;
    const char* helpFooter;  // exit codes and examples
    // CLI11's words around the help texts: its labels, and the options' group
    const char* usageLabel;
    const char* optionsLabel;
    const char* requiredLabel;
    const char* needsLabel;
    const char* excludesLabel;
    const char* optionsGroup;

    // Usage errors (after the option's name; %s the value as given, then the bounds)
    const char* notChannelsOrFailed;
    const char* notChannels;
    const char* notSeconds;  // value, the longest
    const char* notInRange;  // value, the least, the most
    const char* notLanguage;
    const char* stationOneLine;
    // CLI11's own errors, worded again (%s the options or arguments it names)
    const char* extraArgumentsFormat;
    const char* excludesFormat;
    const char* requiresFormat;
    const char* needsValueFormat;
    const char* requiredFormat;
    const char* portMissing;
    const char* failedNeedsRecords;  // after "--channels failed: "
    const char* quantityNeedsLot;

    const char* failedChannelsLine;  // followed by the channel numbers
    const char* noFailedChannels;

    // The lot's quantity (stderr)
    const char* lotCompleteFormat;   // lot, good, quantity: nothing is started
    const char* lotCappedFormat;     // lot, good, quantity, channels started, channels not
    const char* lotUncountedFormat;  // what could not be read, and why

    // The production record (stderr, after "record: ")
    const char* recordWord;
    const char* noRecordsFolder;
    const char* folderUnwritable;  // after the folder, followed by the reason
    const char* recordsDropped;
    const char* recordsWrittenAgain;
    const char* partialRowSetAside;
    const char* recordsNotWritten;
    const char* recordsNotFlushed;
    const char* lineStopped;      // followed by the error
    const char* lineCaughtUp;     // followed by the rows in parentheses
    const char* lineNotCaughtUp;  // at the end of the run

    // Port opening and listing
    // The port that could not be opened (stderr; %s the port): missing, no permission, held
    // by another program, and any other failure (followed by the serial layer's text)
    const char* portMissingFormat;
    const char* portDeniedFormat;
    const char* portBusyFormat;
    const char* portFailedFormat;
    const char* noPorts;
    // An exception nothing else caught (stderr, followed by what it says; exit code 70)
    const char* unexpectedError;

    // The board and the plain lines
    const char* boardTitle;
    const char* channelWord;
    const char* waitingWord;
    const char* stateWords[kChannelStateCount];
    const char* outcomeWords[kJobOutcomeCount];  // by JobOutcome
    const char* stepWords[kJobStepCount];        // by JobStep
    const char* stepFormat;                      // %s the step
    const char* codeFormat;                      // %d the code
    const char* statusFormat;                    // %d the status
    const char* pollsFormat;                     // %d the polls, %s the duration
    const char* secondsFormat;                   // %.1f the seconds
    const char* interruptedNotice;               // first interrupt
    const char* exitingNotice;                   // second interrupt

    // Summary
    const char* summaryHeading;
    const char* succeededWord;
    const char* notSucceededWord;
    const char* elapsedWord;
    const char* exitCodeWord;
    // The summary table's header: channel, outcome, step, code, status, polls, duration,
    // reason
    const char* summaryColumns[8];
};

const RunnerTexts& Texts();
