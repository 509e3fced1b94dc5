/*
 * Keeps the runner's wording as two constant tables of one struct and hands out the one for the
 * selected language. Code elsewhere names a field of Texts() and never a language, so a new text
 * needs a field in the struct and an entry at the same place in both tables. Some entries are
 * printed as they stand and others are printf-style formats, whose conversions are part of the
 * contract with the code that fills them. The tables are built from literals alone, so they need
 * no setup before the first call and no lock between threads.
 */
#include "runner/runner_texts.h"

#include "channels/language.h"

namespace {

// Entries are matched to the fields of RunnerTexts by position alone. Two swapped texts still
// compile, because both are const char*; a dropped entry or lost comma pushes a braced list onto a
// single pointer, which the compiler rejects. Inside the braces the position is the index of the
// state, outcome or step: a list that is too short leaves null pointers at its end, one that is
// too long does not compile. Help texts hold bare percent signs, as in "90 % on", where "% o"
// would be read as a conversion, so they must be printed as data and never used as a format.
const RunnerTexts kEnglish = {
    "Burns channels of the station's controller without the window, for line "
    "automation: the same jobs as start-all, one exchange at a time on the line. "
    "Never prompts; every wait is bounded.",
    "serial port of the controller (COM3, /dev/ttyUSB0, ...)",
    "baud rate of the line",
    "channels to burn: numbers 1-24, ranges and lists (1-24, 1,3,7-9), or failed = those "
    "whose last attempt today on this station and port did not succeed; default all",
    "give up on a burn still reporting status 0 after this many seconds (failed, "
    "reason \"Burn timeout\"); 0 = wait for the verdict",
    "folder of the production record (records/ and logs/ inside; default: the window's, "
    "$XDG_DATA_HOME/orvalen-terminal or %LOCALAPPDATA%\\Orvalen Terminal)",
    "write no production record",
    "station name in the record's station column (default: the computer's name); tells "
    "stations apart that share a computer or a records folder",
    "the production job's lot (work order) in every row of the record; at most 64 "
    "characters, no control characters",
    "the product or image name in every row of the record (as --lot)",
    "who runs the job, in every row of the record (as --lot)",
    "the good devices the lot needs: the lot's succeeded rows in the records folder (all "
    "days) are counted first, and at most the rest of the channels are started, the lowest "
    "requested first; none left: exit code 6. Needs --lot",
    "line folder (a mapped drive or \\\\server\\share path) the records and the log mirror "
    "are forwarded to, below FOLDER/<station>/; the folder itself is never made",
    "JSON Lines on stdout: run_start, job_start, job_end, run_end",
    "language of the texts a person reads (the JSON and the record are the same in any): "
    "zh, en, or auto = the system's display language",
    "list the serial ports and exit (with --json: one JSON array)",
    "insertions a socket is rated for: from 90 % on a line says so, at N the channel is not "
    "started until its socket is replaced (counted from the record since the last "
    "replacement); 0 = not counted",
    "record that the sockets of these channels were replaced (records/sockets.csv, with "
    "--operator's name), then burn only if --channels is given too",
    "print the version and exit",
    "print this help and exit",
    "\nExit codes:\n"
    "  0    every requested channel succeeded\n"
    "  1    at least one requested channel did not succeed (or was not started: its socket\n"
    "       is at its life)\n"
    "  2    usage error (bad option or value)\n"
    "  3    the port could not be opened (the message says why)\n"
    "  4    every job ended, but some record could not be written (run_end's\n"
    "       records_not_written says how many)\n"
    "  5    the records folder cannot take the records (missing parent, a file in the way,\n"
    "       no permission, its lock held too long): no channel was started, run_end says\n"
    "       \"started\": 0 (--no-records burns without a record)\n"
    "  6    the lot is complete: --quantity good devices are in the records folder already;\n"
    "       no channel was started, run_end says \"lot_complete\": true\n"
    "  70   an unexpected error inside orvalen-run (the message says what): a fault to report\n"
    "  130  interrupted (SIGINT/SIGTERM/SIGHUP, Ctrl-C/Ctrl-Break, the console closing,\n"
    "       logoff, shutdown); the jobs end and their records are written. A second\n"
    "       Ctrl-C or SIGTERM, once the first was reported and a second has passed, exits\n"
    "       at once (the records already made are written first); a repeated hang-up\n"
    "       does not\n"
    "\nExamples:\n"
    "  orvalen-run --port /dev/ttyUSB0 --channels 1-12\n"
    "  orvalen-run --port COM3 --json | jq -c 'select(.event == \"job_end\")'\n"
    "  orvalen-run --list-ports --json\n"
    "  orvalen-run --port COM3 --socket-life 10000\n"
    "  orvalen-run --port COM3 --socket-replaced 5\n"
    "  orvalen-run --port COM3 --channels failed\n",
    "Usage",
    "OPTIONS",
    "REQUIRED",
    "Needs",
    "Excludes",
    "Options",

    "'%s' is not a list of channels 1-24 or failed",
    "'%s' is not a list of channels 1-24",
    "'%s' is not a number of seconds from 0 to %s",
    "'%s' is not a whole number from %s to %s",
    "'%s' is not zh, en or auto",
    "a station name is one line of text",
    "arguments not expected: %s",
    "%s excludes %s",
    "%s requires %s",
    "%s needs a value",
    "%s is required",
    "a port is required (or --list-ports)",
    "needs the production record (not with --no-records)",
    "a quantity is counted per lot: give --lot",

    "channels whose last attempt today did not succeed:",
    "no channel's last attempt today failed: nothing started",
    "Lot %s complete: %s of %s good",
    "lot %s: %s of %s good; %d channel(s) started, %d not started (the lot's quantity)",
    "the lot's count leaves out what cannot be read: %s",
    "record",
    "no records folder found (give --records DIR, or --no-records): nothing started",
    "cannot take the records, nothing started",
    "the folder cannot be written and the records kept in memory are full: records dropped",
    "the folder can be written again: kept records written",
    "a partial last row was set aside in",
    "records not written when the run ended",
    "the last records were not on the disk within the bound",
    "forwarding to the line folder stopped; the records wait in the local folder",
    "forwarding to the line folder caught up: rows forwarded",
    "not everything was forwarded to the line folder before the end; the rest goes with the "
    "next run or console",

    "Port %s does not exist",
    "No permission to open port %s",
    "Port %s is in use by another program",
    "Port %s cannot be opened",
    "no serial ports found",
    "unexpected error",

    "orvalen-run",
    "channel",
    "waiting",
    {"starting", "connected", "not connected", "burning", "succeeded", "failed"},
    {"succeeded", "failed", "refused", "no answer", "not connected", "interrupted"},
    {"link_check", "channel_check", "channel_start", "status"},
    " at %s",
    ", code %d",
    ", status %d",
    " (%d polls, %s)",
    "%.1f s",
    "interrupted: stopping the jobs (interrupt again to exit at once)",
    "interrupted again: exiting at once",

    "Summary",
    "succeeded",
    "not succeeded",
    "elapsed",
    "exit code",
    {"channel", "outcome", "step", "code", "status", "polls", "duration", "reason"},
};

// Each format must take the same conversions in the same order as its English twin, since the
// caller passes one argument list whichever table is chosen. With lot A7, 95 good of 100, 5
// channels started and 19 not, both lotCappedFormat texts consume A7, 95, 100, 5, 19 in that
// order; a translation that reads better with the numbers exchanged would print them wrongly.
// Bounds in the usage errors are %s, so numbers must be turned into text first. Option names, JSON
// keys and file names stay untranslated because users type or match them. The channel range 1-24
// and the exit codes are plain text here, to be changed by hand in both tables.
const RunnerTexts kChinese = {
    "不经窗口烧录工作站控制器的通道, 供产线自动化使用: 与一键全部启动相同的任务, "
    "串口上一次只进行一次收发. 从不提问; 每次等待都有时限.",
    "控制器的串口 (COM3, /dev/ttyUSB0, ...)",
    "串口波特率",
    "要烧录的通道: 编号 1-24, 范围和列表 (1-24, 1,3,7-9), 或 failed = 本工作站本串口今天最后一次"
    "未成功的通道; 默认全部",
    "烧录在这么多秒后仍报告状态 0 则放弃 (failed, 原因 \"Burn timeout\"); 0 = 等待结果",
    "生产记录文件夹 (内含 records/ 和 logs/; 默认与窗口相同: "
    "$XDG_DATA_HOME/orvalen-terminal 或 %LOCALAPPDATA%\\Orvalen Terminal)",
    "不写生产记录",
    "生产记录 station 列中的工作站名 (默认: 计算机名); "
    "用于区分共用一台计算机或一个记录文件夹的工作站",
    "生产作业的批号 (工单), 写入每行记录; 最多 64 个字符, 不含控制字符",
    "产品或镜像名, 写入每行记录 (同 --lot)",
    "操作员, 写入每行记录 (同 --lot)",
    "批号需要的良品数量: 先统计记录文件夹中 (所有日期) 该批号的成功行, 至多启动剩余数量的通道, "
    "从请求的最小通道起; 已无剩余: 退出码 6. 需要 --lot",
    "产线文件夹 (映射驱动器或 \\\\server\\share 路径), 记录和日志镜像转发到 FOLDER/<工作站>/ 下; "
    "该文件夹本身从不创建",
    "在标准输出写 JSON Lines: run_start, job_start, job_end, run_end",
    "人读文字的语言 (JSON 和生产记录与语言无关): zh, en, 或 auto = 系统显示语言",
    "列出串口后退出 (加 --json: 一个 JSON 数组)",
    "烧录座的额定插拔次数: 达到 90 % 起显示一行提示, 达到 N 次则该通道不再启动, 直到更换烧录座 "
    "(从上次更换起按生产记录计数); 0 = 不计数",
    "记录这些通道的烧录座已更换 (records/sockets.csv, 含 --operator 给出的操作员), "
    "同时给出 --channels 时才烧录",
    "显示版本后退出",
    "显示本帮助后退出",
    "\n退出码:\n"
    "  0    所有请求的通道均烧录成功\n"
    "  1    至少一个请求的通道未成功 (或因烧录座已达寿命而未启动)\n"
    "  2    用法错误 (选项或值有误)\n"
    "  3    无法打开串口 (消息说明原因)\n"
    "  4    所有任务均已结束, 但有记录无法写入 (数量见 run_end 的 records_not_written)\n"
    "  5    生产记录文件夹无法写入 (上级文件夹不存在, 有文件占位, 无权限, 锁被占用过久): "
    "未启动任何通道, run_end 为 \"started\": 0 (--no-records 可不写记录烧录)\n"
    "  6    批号已完成: 记录文件夹中已有 --quantity 个良品; 未启动任何通道, "
    "run_end 为 \"lot_complete\": true\n"
    "  70   orvalen-run 内部意外错误 (消息说明原因): 请报告此故障\n"
    "  130  被中断 (SIGINT/SIGTERM/SIGHUP, Ctrl-C/Ctrl-Break, 关闭控制台窗口, 注销, 关机); "
    "任务结束并写入记录. 第一次中断已提示且超过一秒后再按 Ctrl-C 或 SIGTERM 立即退出 "
    "(先写入已产生的记录); 重复的挂断信号不会\n"
    "\n示例:\n"
    "  orvalen-run --port /dev/ttyUSB0 --channels 1-12\n"
    "  orvalen-run --port COM3 --json | jq -c 'select(.event == \"job_end\")'\n"
    "  orvalen-run --list-ports --json\n"
    "  orvalen-run --port COM3 --socket-life 10000\n"
    "  orvalen-run --port COM3 --socket-replaced 5\n"
    "  orvalen-run --port COM3 --channels failed\n",
    "用法",
    "选项",
    "必需",
    "需要",
    "不能同用",
    "选项",

    "'%s' 不是 1-24 的通道列表, 也不是 failed",
    "'%s' 不是 1-24 的通道列表",
    "'%s' 不是 0 到 %s 之间的秒数",
    "'%s' 不是 %s 到 %s 之间的整数",
    "'%s' 不是 zh, en 或 auto",
    "工作站名必须是一行文字",
    "多余的参数: %s",
    "%s 不能与 %s 同用",
    "%s 需要 %s",
    "%s 需要一个值",
    "需要 %s",
    "需要指定串口 (或 --list-ports)",
    "需要生产记录 (不能与 --no-records 同用)",
    "数量按批号统计: 请指定 --lot",

    "今天最后一次未成功的通道:",
    "今天没有最后一次未成功的通道: 未启动任何通道",
    "批号 %s 已完成: 良品 %s / %s",
    "批号 %s: 良品 %s / %s; 启动 %d 个通道, %d 个未启动 (批号数量)",
    "批号统计未包含无法读取的文件: %s",
    "生产记录",
    "找不到生产记录文件夹 (请给出 --records DIR, 或 --no-records): 未启动任何通道",
    "无法写入生产记录, 未启动任何通道",
    "文件夹无法写入且内存暂存已满: 记录已丢弃",
    "文件夹恢复可写: 暂存的记录已写入",
    "不完整的末行已移至",
    "运行结束时仍有记录未写入",
    "最后的记录未在时限内写入磁盘",
    "向产线文件夹的转发已停止; 记录保存在本地文件夹中等待",
    "向产线文件夹的转发已赶上: 已转发的行",
    "结束前未能全部转发到产线文件夹; 其余部分由下次运行或控制台转发",

    "端口 %s 不存在",
    "无权打开端口 %s",
    "端口 %s 正被其他程序占用",
    "无法打开端口 %s",
    "找不到串口",
    "意外错误",

    "orvalen-run",
    "通道",
    "等待",
    {"开始", "已连接", "未连接", "烧录中", "成功", "失败"},
    {"成功", "失败", "被拒绝", "无应答", "未连接", "已中断"},
    {"连接检查", "通道检查", "启动烧录", "状态查询"},
    ", 步骤: %s",
    ", 代码 %d",
    ", 状态 %d",
    " (查询 %d 次, %s)",
    "%.1f 秒",
    "已中断: 正在停止任务 (再次中断立即退出)",
    "再次中断: 立即退出",

    "汇总",
    "成功",
    "未成功",
    "用时",
    "退出码",
    {"通道", "结果", "步骤", "代码", "状态", "查询", "用时", "原因"},
};

}  // namespace

// The reference is to a table with static storage, so it and the pointers in it stay valid until
// the program ends, and callers need not copy or free them. The language is asked for on each
// call, not remembered here: a caller that keeps the reference keeps that table even if the
// selection changes later, while a fresh call follows the change. A text fetched before --lang has
// been applied therefore comes from whatever was selected at that moment. This function allocates
// nothing itself, which suits its use while an exception is being reported.
const RunnerTexts& Texts() {
    // Only English is tested for, so any other value of Language gets the Chinese table. A third
    // language added to the enum would compile and silently show Chinese until it has its own
    // table and its own branch here. Both operands are constants of the same type, so the
    // conditional yields the table itself and not a temporary copy; an operand of another type
    // could turn the result into a temporary and leave the returned reference dangling.
    return SelectedLanguage() == Language::English ? kEnglish : kChinese;
}
