#include "runner/interrupt_requests.h"

InterruptRequests::Verdict InterruptRequests::Take(InterruptKind kind, Clock::time_point now) {
    // A steady clock of a running system never reads 0 ticks; kNone keeps its meaning.
    Clock::rep ticks = now.time_since_epoch().count();
    if (ticks == kNone) {
        ticks = 1;
    }
    Clock::rep expected = kNone;
    if (firstAt.compare_exchange_strong(expected, ticks)) {
        return Verdict::First;
    }
    if (kind == InterruptKind::HangUp || kind == InterruptKind::SessionEnd || !reported) {
        return Verdict::Same;
    }
    const Clock::time_point first{Clock::duration(expected)};
    return now - first < kSameRequestWindow ? Verdict::Same : Verdict::ExitAtOnce;
}
