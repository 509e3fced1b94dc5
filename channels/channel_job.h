// The burn sequence of one channel, run on a worker thread of its own.
#pragma once

class ChannelHost;

// Takes the lowest pending channel of host and runs its job: link check, channel
// check, start, then status polls until a verdict. Returns -1 (0xFFFFFFFF as a thread
// exit code) when no channel was pending, 0 when a job ran, whatever its verdict.
// Every job that took a channel reports how it ended through host.JobEnded, then
// enables its button again. Once host.Workers().StopRequested() the job ends before
// its next exchange as Interrupted, with nothing more logged.
int RunChannelJob(ChannelHost& host);

// What a worker thread runs: RunChannelJob, then Workers().Leave().
int RunChannelWorker(ChannelHost& host);
