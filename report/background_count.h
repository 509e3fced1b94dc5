// BackgroundCount: a count that the records folder gives for a key (a lot, a port), read
// once per key on a thread of its own, while what happens meanwhile (jobs that end, a
// socket replaced) changes the state at once. A key set during a read makes that read's
// result void and the key is read next; a key that does not change is not read again.
//
// Usage: the owner (LotCount, ChannelSockets) gives the read (its folder, the key) and
// the merge of a read's result into its state; Set(key, fresh) with the state the key
// starts from; Change(...) for what happens meanwhile; Now() for a copy of the state;
// notify is called (from any thread, never under the lock) after a read was merged and
// after a Change that says it changed something. Close() (or the destructor) waits for a
// read that still runs; the owner closes it before its own members that read uses go.
//
// Threads: every call may come from any thread. `lock` guards the fields marked (lock);
// it is a leaf, held only around the state's own small steps (merge, change: no call
// out), never during the read. The counter thread is started and joined under
// loaderLock, which is taken before `lock`, never after.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "protocol/slim_lock.h"

template <typename State, typename FolderCount>
class BackgroundCount {
  public:
    using Read = std::function<FolderCount(const std::string& key)>;
    // Adds a read's result to the state (under the lock).
    using Merge = std::function<void(State& state, FolderCount&& counted)>;

    BackgroundCount(Read read, Merge merge, std::function<void()> notify)
        : read(std::move(read)), merge(std::move(merge)), notify(std::move(notify)) {}
    ~BackgroundCount() { Close(); }
    BackgroundCount(const BackgroundCount&) = delete;
    BackgroundCount& operator=(const BackgroundCount&) = delete;

    // When key differs from the key set: the state becomes fresh and, for a key that is
    // not "", the folder is read for it.
    void Set(const std::string& newKey, State fresh) {
        std::lock_guard<SlimLock> holdLoader(loaderLock);
        {
            std::lock_guard<SlimLock> hold(lock);
            if (closed || newKey == key) {
                return;
            }
            key = newKey;
            state = std::move(fresh);
            ++generation;
            requested = !key.empty();
            if (!requested || counterRunning) {
                return;  // a running counter takes the new key when its read ends
            }
            counterRunning = true;
        }
        if (counter.joinable()) {
            counter.join();  // it has left its loop already
        }
        counter = std::thread([this] { Run(); });
    }

    // Runs change(state, key) under the lock; notifies when it returns true.
    template <typename Step>
    void Change(Step&& change) {
        bool changed = false;
        {
            std::lock_guard<SlimLock> hold(lock);
            changed = change(state, std::as_const(key));
        }
        if (changed && notify) {
            notify();
        }
    }

    State Now() const {
        std::lock_guard<SlimLock> hold(lock);
        return state;
    }

    void Close() {
        std::lock_guard<SlimLock> holdLoader(loaderLock);
        {
            std::lock_guard<SlimLock> hold(lock);
            closed = true;
        }
        if (counter.joinable()) {
            counter.join();
        }
    }

  private:
    void Run() {
        for (;;) {
            std::string readKey;
            std::uint64_t readFor = 0;
            {
                std::lock_guard<SlimLock> hold(lock);
                if (!requested || closed) {
                    counterRunning = false;
                    return;
                }
                requested = false;
                readKey = key;
                readFor = generation;
            }
            FolderCount counted = read(readKey);
            {
                std::lock_guard<SlimLock> hold(lock);
                if (readFor != generation) {
                    continue;  // the key changed meanwhile: its own read follows
                }
                merge(state, std::move(counted));
            }
            if (notify) {
                notify();
            }
        }
    }

    const Read read;
    const Merge merge;
    const std::function<void()> notify;

    mutable SlimLock lock;
    std::string key;               // (lock) "" while none is set
    State state{};                 // (lock)
    std::uint64_t generation = 0;  // (lock) of the latest Set that changed the key
    bool requested = false;        // (lock) the latest key still needs its read
    bool counterRunning = false;   // (lock)
    bool closed = false;           // (lock)
    SlimLock loaderLock;
    std::thread counter;  // (loaderLock)
};
