// The burn sequence of one channel, run on a worker thread of its own.
#pragma once

class ChannelHost;

// Takes the lowest pending channel of host and runs its job: link check, channel
// check, start, then status polls until a verdict. Returns -1 (0xFFFFFFFF as a thread
// exit code) when no channel was pending, 0 when a job ran, whatever its verdict.
// Every job that took a channel reports how it ended through host.JobEnded, frees the
// channel (host.ChannelJobDone), then enables its button again. A job that the owner
// cuts (Workers().StopRequested(), or a disconnect that stops the link's exchanges or
// takes its port after the link check) ends as Interrupted: its indicator back to
// CHANNEL_UNKNOWN and one red line
// "通道 %d 烧录中断", with no failure lines.
int RunChannelJob(ChannelHost& host);

// What a worker thread runs: RunChannelJob, then Workers().Leave().
int RunChannelWorker(ChannelHost& host);
