// Reads one channel job's journal against the legal sequences of the channel job:
// button disabled, CHANNEL_UNKNOWN, then one of six endings, each with its indicator
// and lines in their order, then the button enabled again. The link's own report
// (red) may come just before a failing step's line and is then its reason.
#pragma once

#include <string>

#include "journal_host.h"

enum class JobEnding {
    LinkFailed,    // step 1: CHANNEL_DISCONNECTED, "串口没有链接...."
    CheckFailed,   // step 2: CHANNEL_DISCONNECTED, "(短线)通道 n 失败:reason"
    StartFailed,   // step 3: CHANNEL_FAILED, "启动通道 n 失败:reason"
    StatusFailed,  // step 4: "通道 n 状态异常:reason", CHANNEL_FAILED, "通道 n 烧录失败"
    Succeeded,     // status 1: CHANNEL_SUCCEEDED, "通道 n 烧录成功"
    BurnFailed,    // other status: CHANNEL_FAILED, "通道 n 烧录失败"
};

constexpr int kJobEndingCount = 6;

const char* JobEndingName(JobEnding ending);

struct JobReading {
    std::string problem;  // empty when the journal is a legal sequence
    JobEnding ending = JobEnding::LinkFailed;
    std::string linkReport;  // the link's own line before the failure, if any
    std::string reason;      // %s of the failure line (steps 2 to 4)
};

JobReading ReadJob(const JobJournal& job);
