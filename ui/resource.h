// Resource and control IDs of the console, shared by the .rc and the code. The
// channel grid's IDs are in channels/channel_table.h (kChannelControls). Each IDS_ text
// and each dialog exists once per language in the .rc.
#pragma once

#define IDD_ABOUTBOX 100
#define IDD_ORVALEN_TERMINAL_DIALOG 102

#define IDS_ABOUTBOX 101
#define IDS_START_HINT 102
#define IDS_SCAN_DONE 103
#define IDS_CONNECT 104
#define IDS_DISCONNECT 105
#define IDS_CLOSE_WHILE_RUNNING 106
#define IDS_PORT_REMOVED 107
#define IDS_PORT_BACK 108
#define IDS_LINE_STILL_BUSY 109
#define IDS_JOBS_STILL_RUNNING 110
#define IDS_SESSION_END_BLOCKED 111
#define IDS_SESSION_ENDING 112

// The production record: the writer's reports, the batch summary, the indicators'
// tooltips and the outcome names (IDS_OUTCOME_SUCCEEDED + JobOutcome).
#define IDS_RECORDS_CANNOT_WRITE 120
#define IDS_RECORDS_DROPPED 121
#define IDS_RECORDS_WRITING_AGAIN 122
#define IDS_RECORDS_SET_ASIDE 123
#define IDS_RECORDS_NOT_WRITTEN 124
#define IDS_BATCH_SUMMARY 125
#define IDS_TIP_COUNTS 126
#define IDS_TIP_LAST 127
#define IDS_LINE_STOPPED 128
#define IDS_LINE_CAUGHT_UP 129
#define IDS_OUTCOME_SUCCEEDED 140
#define IDS_OUTCOME_FAILED 141
#define IDS_OUTCOME_REFUSED 142
#define IDS_OUTCOME_NO_ANSWER 143
#define IDS_OUTCOME_NOT_CONNECTED 144
#define IDS_OUTCOME_INTERRUPTED 145

#define IDR_MAINFRAME 128
#define IDB_BANNER 130

#define IDC_BANNER 1001
#define IDC_SCAN_PORTS 1002
#define IDC_PORT_COMBO 1003
#define IDC_BAUD_COMBO 1004
#define IDC_CONNECT 1005
#define IDC_NOTES 1006
#define IDC_START_ALL 1043

// System-menu command of the About box; the low four bits belong to the system.
#define IDM_ABOUTBOX 0x0010
