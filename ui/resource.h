// Resource and control IDs of the console, shared by the .rc and the code. The
// channel grid's IDs are in channels/channel_table.h (kChannelControls). Each IDS_ text
// and each dialog exists once per language in the .rc.
#pragma once

#define IDD_ABOUTBOX 100
#define IDD_ORVALEN_TERMINAL_DIALOG 102
#define IDD_STATISTICS 103
#define IDD_JOB 104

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
// Start-all or a channel button refused: the records folder cannot take the rows.
#define IDS_RECORDS_REFUSED 146

// The statistics window (its system-menu item, scopes, header, columns, notes) and the
// socket-health alert. Columns: IDS_STATS_COLUMN_CHANNEL + StatisticsColumn, failure
// columns IDS_STATS_FAILURE_STEP + 0..3.
#define IDS_STATISTICS 150
#define IDS_FAIL_ALERT 151
#define IDS_STATS_SCOPE_TODAY 152
#define IDS_STATS_SCOPE_BATCH 153
#define IDS_STATS_HEADER 154
#define IDS_STATS_TOTAL 155
#define IDS_STATS_SKIPPED 156
#define IDS_STATS_UNREADABLE 157
#define IDS_STATS_READING 158
#define IDS_STATS_NOT_CONNECTED 159
#define IDS_STATS_MEAN 160
#define IDS_STATS_SAVE_FILTER 161
#define IDS_STATS_SAVE_FAILED 162
#define IDS_STATS_COLUMN_CHANNEL 170
#define IDS_STATS_COLUMN_ATTEMPTS 171
#define IDS_STATS_COLUMN_SUCCEEDED 172
#define IDS_STATS_COLUMN_FAILED 173
#define IDS_STATS_COLUMN_YIELD 174
#define IDS_STATS_COLUMN_NOT_CONNECTED 175
#define IDS_STATS_COLUMN_INTERRUPTED 176
#define IDS_STATS_COLUMN_MEDIAN 177
#define IDS_STATS_COLUMN_RUN 178
#define IDS_STATS_COLUMN_LAST 179
#define IDS_STATS_FAILURE_STEP 180
#define IDS_STATS_FAILURE_CODE 181
#define IDS_STATS_FAILURE_REASON 182
#define IDS_STATS_FAILURE_COUNT 183

// The production job: its system-menu item, the job window's field names (in its
// refusals), and the lines of the lot's progress.
#define IDS_JOB 190
#define IDS_JOB_LOT 191
#define IDS_JOB_PRODUCT 192
#define IDS_JOB_OPERATOR 193
#define IDS_JOB_QUANTITY 194

// Switched-off channels: their menu's items ("%s" the channel number), their mark in the
// statistics window's table, and the system-menu item of the retry of failed channels.
#define IDS_CHANNEL_SWITCH_OFF 200
#define IDS_CHANNEL_SWITCH_ON 201
#define IDS_STATS_CHANNEL_OFF 202
#define IDS_RETRY_FAILED 203
// A channel's menu item of its socket's replacement and its question ("%s" the channel
// number, then its insertions).
#define IDS_CHANNEL_SOCKET_REPLACED 204
#define IDS_SOCKET_REPLACED_QUESTION 205
// The statistics table's column of the sockets' insertions and life.
#define IDS_STATS_COLUMN_SOCKET 206

#define IDR_MAINFRAME 128
#define IDB_BANNER 130
// The indicator of a switched-off channel (the six of ChannelState are 131-136).
#define IDB_CHANNEL_OFF 137

#define IDC_BANNER 1001
#define IDC_SCAN_PORTS 1002
#define IDC_PORT_COMBO 1003
#define IDC_BAUD_COMBO 1004
#define IDC_CONNECT 1005
#define IDC_NOTES 1006
#define IDC_START_ALL 1043
// The job button and the lot's progress, over the banner's free right-hand part.
#define IDC_JOB 1060
#define IDC_LOT_PROGRESS 1061

// The statistics window's controls.
#define IDC_STATS_SCOPE 1101
#define IDC_STATS_HEADER 1102
#define IDC_STATS_TABLE 1103
#define IDC_STATS_CHART 1104
#define IDC_STATS_FAILURES 1105
#define IDC_STATS_NOTE 1106
#define IDC_STATS_SAVE 1107
#define IDC_STATS_LOT 1108

// The job window's controls.
#define IDC_JOB_LOT 1201
#define IDC_JOB_PRODUCT 1202
#define IDC_JOB_OPERATOR 1203
#define IDC_JOB_QUANTITY 1204
#define IDC_JOB_PROBLEM 1205

// System-menu command of the About box; the low four bits belong to the system.
#define IDM_ABOUTBOX 0x0010
// System-menu command of the statistics window (also F9 in the main window).
#define IDM_STATISTICS 0x0020
// System-menu command of the job window (also F8 in the main window).
#define IDM_JOB 0x0030
// System-menu command of the retry of failed channels (also F7 in the main window).
#define IDM_RETRY_FAILED 0x0040
// The items of a channel's context menu (returned by the menu, never sent).
#define IDM_CHANNEL_SWITCH_OFF 0x7100
#define IDM_CHANNEL_SWITCH_ON 0x7101
#define IDM_CHANNEL_SOCKET_REPLACED 0x7102
