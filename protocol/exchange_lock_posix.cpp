// ExchangeLock over a std::mutex placed in the lock's storage.
#include <mutex>
#include <new>

#include "protocol/exchange_lock.h"

namespace {

static_assert(sizeof(std::mutex) <= 64, "std::mutex does not fit ExchangeLock's storage");
static_assert(alignof(std::mutex) <= 16, "std::mutex needs more alignment than the storage has");

std::mutex& Native(unsigned char* storage) {
    return *std::launder(reinterpret_cast<std::mutex*>(storage));
}

}  // namespace

ExchangeLock::ExchangeLock() {
    new (storage) std::mutex();
}

ExchangeLock::~ExchangeLock() {
    Native(storage).~mutex();
}

void ExchangeLock::Enter() {
    Native(storage).lock();
}

void ExchangeLock::Leave() {
    Native(storage).unlock();
}

bool ExchangeLock::TryEnter() {
    return Native(storage).try_lock();
}
