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
