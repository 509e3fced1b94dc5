// ControllerLink: the console's one connection to the controller. Exchange sends one
// request and waits for its reply.
//
// Threads and locks: channel jobs enter exchangeLock before building a request and
// leave it after examining the reply and copying errorText; Exchange, ReceiveFrame and
// errorText rely on that. logCallback and the observer run on the worker that holds
// exchangeLock.
// The owner (user-interface thread) calls Rebind only while it holds exchangeLock
// itself, which it takes with TryEnter so that it never blocks on a worker.
// StopAccepting may be called from any thread at any time while the bound port
// exists (it wakes a reply wait on that port).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/exchange_lock.h"
#include "protocol/package.h"
#include "protocol/result_code.h"

namespace serial {
class Serial;
}

// Receives the link's reports: the message and a COLORREF (0x00BBGGRR).
using LogCallback = std::function<void(std::string, unsigned long)>;

constexpr unsigned long kLinkErrorColour = 255;

// Silence that ends the wait for a reply.
constexpr std::uint32_t kReplySilenceMs = 1000;
// Bounds on one whole reply: more bytes than this without E,D ends the wait as "Reply
// too long"; a reply that goes on for longer than this ends it as silence does.
constexpr std::size_t kReplyByteLimit = 64;
constexpr std::uint32_t kReplyTotalMs = 5000;

// How one reply wait went, on the link's tick (protocol/tick.h).
struct ReplyWaitRecord {
    std::uint32_t waitedMs = 0;  // from the request written to the end of the wait
    // At a time-out: the silence from the last byte taken (or the request) to giving
    // up. 0 when the wait ended otherwise.
    std::uint32_t endSilenceMs = 0;
    // The wait never stays past its silence limit: the longest silence, counted from
    // the last byte taken (or the request), that one of its sleeps was planned to run
    // to (at most kReplySilenceMs), and the longest silence at a look that found no
    // bytes and went on waiting (under kReplySilenceMs). Bytes taken after a longer
    // silence were found by a thread held up past its deadline.
    std::uint32_t plannedSilenceMs = 0;
    std::uint32_t emptyLookSilenceMs = 0;
};

// One exchange as it ended, for an observer (tests follow every exchange with it).
struct ExchangeReport {
    Package request;
    bool requestSent = false;
    bool exchanged = false;        // what Exchange returned
    std::optional<Package> reply;  // parsed from bytes ending in E,D, if any came
    std::string errorText;         // when not exchanged
    ReplyWaitRecord wait;
};
using ExchangeObserver = std::function<void(const ExchangeReport&)>;

class ControllerLink {
  public:
    ControllerLink(serial::Serial* port, LogCallback logCallback);
    ~ControllerLink() = default;

    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;

    // True when a reply arrived, parsed, and is not CMD_ERROR. reply is written only
    // when reply bytes were received and parsed. Caller holds exchangeLock.
    bool Exchange(const Package& request, Package& reply);

    // Gathers one reply into bytes; true when they end in E,D. Sets replyWait. Caller
    // holds exchangeLock.
    bool ReceiveFrame(std::vector<std::uint8_t>& bytes);

    // Every Exchange from now on ends by calling observer (none: nothing is called),
    // on the exchanging thread, under exchangeLock. Kept by Rebind. Caller holds
    // exchangeLock.
    void Observe(ExchangeObserver observer);

    // Replaces port and callback, empties errorText and accepts exchanges again.
    // Caller holds exchangeLock.
    void Rebind(serial::Serial* port, LogCallback logCallback);

    // From now on every Exchange fails at once as "SerialPort Not connect", so that
    // the owner can take exchangeLock within one exchange's time and close the port.
    // An exchange so refused or cut while a port is bound logs nothing and sets
    // exchangeCut: the owner, not the line, ended it.
    void StopAccepting();
    // Accepts exchanges again with port and callback unchanged (the owner changed
    // nothing after all). Caller holds exchangeLock.
    void ResumeAccepting();

    // True when an open port is bound and exchanges are accepted. Caller holds
    // exchangeLock.
    bool PortReady() const;

    void SetErrorText(const std::string& text);
    const char* ResultText(ResultCode code) const;

    // Filled at construction, never changed.
    const char* resultTexts[kResultTextCount];
    // Guarded by exchangeLock.
    std::string errorText;
    // Guarded by exchangeLock. True when the last Exchange received bytes that are not
    // a valid frame: its CMD_ERROR reply is the parser's verdict, not the controller's.
    bool replyMalformed = false;
    // Guarded by exchangeLock. True when the last Exchange failed because the owner
    // stopped accepting exchanges (StopAccepting) while a port was bound: a disconnect
    // or a close cut it, and the link logged nothing for it.
    bool exchangeCut = false;
    // Guarded by exchangeLock. True when the last Exchange wrote its whole request to
    // the line (whatever came back): what the controller can have received.
    bool requestSent = false;
    // Guarded by exchangeLock. The last Exchange's reply wait (zero when it did not wait).
    ReplyWaitRecord replyWait;
    ExchangeLock exchangeLock;

  private:
    // Exchange without the observer; parsed tells whether reply was written.
    bool ExchangeOnce(const Package& request, Package& reply, bool& parsed);

    // Guarded by exchangeLock.
    ExchangeObserver observer;
    // Guarded by exchangeLock.
    LogCallback logCallback;
    // Written under exchangeLock; StopAccepting reads it without, to wake the wait.
    std::atomic<serial::Serial*> port;
    std::atomic<bool> accepting{true};
};
