// ExchangeLock over a critical section placed in the lock's storage. The spin count
// lets a worker that finds the line busy spin briefly before it sleeps in the kernel.
#include <windows.h>

#include <new>

#include "protocol/exchange_lock.h"

namespace {

constexpr DWORD kSpinCount = 2000;

static_assert(sizeof(CRITICAL_SECTION) <= 64,
              "CRITICAL_SECTION does not fit ExchangeLock's storage");
static_assert(alignof(CRITICAL_SECTION) <= 16,
              "CRITICAL_SECTION needs more alignment than the storage has");

CRITICAL_SECTION* Native(unsigned char* storage) {
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

}  // namespace

ExchangeLock::ExchangeLock() {
    // Cannot fail since Windows Vista; the result is always non-zero.
    InitializeCriticalSectionAndSpinCount(new (storage) CRITICAL_SECTION, kSpinCount);
}

ExchangeLock::~ExchangeLock() {
    DeleteCriticalSection(Native(storage));
}

void ExchangeLock::Enter() {
    EnterCriticalSection(Native(storage));
}

void ExchangeLock::Leave() {
    LeaveCriticalSection(Native(storage));
}

bool ExchangeLock::TryEnter() {
    return TryEnterCriticalSection(Native(storage)) != FALSE;
}
