// ControllerLink: the console's one connection to the controller. Exchange sends one
// request and waits for its reply.
//
// Threads and locks: channel jobs enter exchangeLock before building a request and
// leave it after examining the reply and copying errorText; Exchange, ReceiveFrame and
// errorText rely on that. logCallback runs on the worker that holds exchangeLock.
// The owner (user-interface thread) calls Rebind only while it holds exchangeLock
// itself, which it takes with TryEnter so that it never blocks on a worker.
// StopAccepting may be called from any thread at any time while the bound port
// exists (it wakes a reply wait on that port).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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

class ControllerLink {
  public:
    ControllerLink(serial::Serial* port, LogCallback logCallback);
    ~ControllerLink() = default;

    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;

    // True when a reply arrived, parsed, and is not CMD_ERROR. reply is written only
    // when reply bytes were received and parsed. Caller holds exchangeLock.
    bool Exchange(const Package& request, Package& reply);

    // Gathers one reply into bytes; true when they end in E,D. Caller holds exchangeLock.
    bool ReceiveFrame(std::vector<std::uint8_t>& bytes);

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
    ExchangeLock exchangeLock;

  private:
    // Guarded by exchangeLock.
    LogCallback logCallback;
    // Written under exchangeLock; StopAccepting reads it without, to wake the wait.
    std::atomic<serial::Serial*> port;
    std::atomic<bool> accepting{true};
};
