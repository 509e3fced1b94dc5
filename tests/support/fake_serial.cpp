// The fake backend of serial::Serial (see fake_serial.h): the SerialImpl members
// that serial_win32.cpp and serial_posix.cpp implement with a driver, implemented
// over fake_serial::Device. Portable: builds natively and with MinGW.
#include "tests/support/fake_serial.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "protocol/tick.h"
#include "serial/serial_impl.h"

namespace fake_serial {

// All that one fake device remembers. Tests fill input and failures through Device, the SerialImpl
// members below use them up and record writes, flushes and settings, and one mutex serves both
// sides because they may run on different threads.
struct Device::State {
    struct Chunk {
        // The tick from which the chunk can be read; until then it is scheduled but not available.
        std::uint32_t tick;
        std::vector<std::uint8_t> bytes;
        std::size_t taken = 0;  // bytes of this chunk already read
    };
    struct Failure {
        unsigned long error;
        // A positive count goes down with each failure taken. Zero is not stored, since Fail then
        // erases the entry.
        int times;  // < 0: until Heal
    };

    mutable std::mutex mutex;  // guards everything below
    bool present = true;
    bool open = false;
    std::deque<Chunk> input;
    std::map<Operation, Failure> failures;
    std::vector<std::vector<std::uint8_t>> writes;
    std::size_t flushes = 0;
    std::size_t opens = 0;
    Settings settings;
    WriteHook hook;

    bool Arrived(const Chunk& chunk, std::uint32_t now) const {
        // The signed difference stays right when the 32-bit tick wraps: now 5 and tick 0xFFFFFFFB
        // differ by 10, so the chunk has arrived; the other way round gives -10. This holds for
        // distances below 2^31 ms, about 24 days.
        return static_cast<std::int32_t>(now - chunk.tick) >= 0;
    }
    std::size_t AvailableAt(std::uint32_t now) const {
        std::size_t count = 0;
        for (const Chunk& chunk : input) {
            if (!Arrived(chunk, now)) {
                // A chunk that is not due holds back those behind it, even if their own tick has
                // passed, because bytes on a line keep their order. readDevice stops at the same
                // place.
                break;
            }
            count += chunk.bytes.size() - chunk.taken;
        }
        return count;
    }
    // Consumes an injected failure of the operation; true (with its error) if one was due.
    bool TakeFailure(Operation operation, unsigned long& error) {
        // The caller holds the mutex. With times 2, the first call leaves 1 and the second erases
        // the entry; a negative count stays until Heal, Reset or another Fail. When nothing is
        // due, error is not changed.
        auto found = failures.find(operation);
        if (found == failures.end()) {
            return false;
        }
        error = found->second.error;
        if (found->second.times > 0 && --found->second.times == 0) {
            failures.erase(found);
        }
        return true;
    }
};

Device::Device() : state(std::make_unique<State>()) {}
// Defaulted here because the unique_ptr can delete State only where the type is complete.
Device::~Device() = default;

void Device::Receive(const std::vector<std::uint8_t>& bytes) { ReceiveAt(TickCountMs(), bytes); }

void Device::ReceiveAfter(std::uint32_t delayMs, const std::vector<std::uint8_t>& bytes) {
    // The sum may wrap past the 32-bit limit; Arrived allows for that.
    ReceiveAt(TickCountMs() + delayMs, bytes);
}

void Device::ReceiveAt(std::uint32_t tick, const std::vector<std::uint8_t>& bytes) {
    // An empty chunk would bring no bytes, yet it would make readDevice believe that more input is
    // coming.
    if (bytes.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    // Appended in the order of the calls, not sorted by tick.
    state->input.push_back({tick, bytes, 0});
}

std::size_t Device::Available() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->AvailableAt(TickCountMs());
}

std::size_t Device::Scheduled() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Includes chunks that are not due yet, unlike Available. A chunk of 8 bytes with 3 taken
    // counts as 5.
    std::size_t count = 0;
    for (const State::Chunk& chunk : state->input) {
        count += chunk.bytes.size() - chunk.taken;
    }
    return count;
}

void Device::Fail(Operation operation, unsigned long error, int times) {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (times == 0) {
        state->failures.erase(operation);
    } else {
        // Replaces an earlier failure of the same operation together with what was left of its
        // count.
        state->failures[operation] = {error, times};
    }
}

void Device::Heal() {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->failures.clear();
}

std::vector<std::uint8_t> Device::Written() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Joins the writes into one run of bytes; Writes keeps the border between one write and the
    // next.
    std::vector<std::uint8_t> all;
    for (const auto& chunk : state->writes) {
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
}

std::vector<std::vector<std::uint8_t>> Device::Writes() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->writes;
}

std::size_t Device::FlushCount() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->flushes;
}

std::size_t Device::OpenCount() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->opens;
}

bool Device::IsOpen() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->open;
}

Settings Device::LastSettings() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->settings;
}

void Device::ClearRecord() {
    // Clears only what was recorded. Input, failures and the hook stay, and so do the last
    // settings apart from their applied count.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->writes.clear();
    state->flushes = 0;
    state->opens = 0;
    state->settings.applied = 0;
}

void Device::OnWrite(WriteHook hook) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->hook = std::move(hook);
}

void Device::Reset() {
    // Leaves open and present alone: a handle still open is closed later through
    // DeviceHandleTraits::Close, and ResetAll sets the presence itself.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->input.clear();
    state->failures.clear();
    state->writes.clear();
    state->flushes = 0;
    state->opens = 0;
    state->settings = Settings{};
    state->hook = nullptr;
}

namespace {

// Test-only state: every device a test asked for, by port name. Never destroyed, so
// that a detached worker still running at exit finds it.
struct Registry {
    // Guards the map only; each device has its own mutex. Where both are needed, the registry's is
    // taken first.
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Device>> devices;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

// What the backend below needs of a Device.
bool MutexCreationSucceeds();

struct DeviceAccess {
    using State = Device::State;
    using WriteHook = Device::WriteHook;

    // Only looks, so an unknown name gives null and creates nothing. The pointer stays valid after
    // the lock is released, because devices are never removed from the map.
    static Device* Find(const std::string& portName) {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.devices.find(portName);
        return found == registry.devices.end() ? nullptr : found->second.get();
    }
    // Returns the state without locking it; the caller has to take its mutex.
    static State& Of(Device& device) { return *device.state; }
    static void SetPresent(Device& device, bool present) {
        std::lock_guard<std::mutex> lock(device.state->mutex);
        device.state->present = present;
    }
    // Returns a copy, so that the hook can run without the device's lock.
    static WriteHook HookOf(Device& device) {
        std::lock_guard<std::mutex> lock(device.state->mutex);
        return device.state->hook;
    }
};


Device& DeviceNamed(const std::string& portName) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // An unknown name creates an empty slot, filled below. A known one gives the same device
    // again, made present once more if ResetAll had taken it away.
    auto& slot = registry.devices[portName];
    if (!slot) {
        slot = std::make_unique<Device>();
    }
    DeviceAccess::SetPresent(*slot, true);
    return *slot;
}

namespace {
// Mutex creations still to fail, read first (the order SerialImpl creates them in).
std::atomic<bool> failReadMutex{false};
std::atomic<bool> failWriteMutex{false};
std::atomic<int> mutexesToCreate{0};
}  // namespace

void FailNextMutexes(bool readMutex, bool writeMutex) {
    failReadMutex = readMutex;
    failWriteMutex = writeMutex;
    // Set after the flags, so that a creation that sees the count also sees them. Both creations
    // are counted even if only the second is to fail: with (false, true) the first passes and uses
    // up its turn.
    mutexesToCreate = (readMutex || writeMutex) ? 2 : 0;
}

// The fake backend's createMutex: false when this creation is to fail.
bool MutexCreationSucceeds() {
    int left = mutexesToCreate.load();
    // Takes one turn atomically; a failed exchange reloads left and tries again. Afterwards left
    // holds the value before the decrement: 2 for the read mutex, 1 for the write mutex, 0 when no
    // failure is planned.
    while (left > 0 && !mutexesToCreate.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 2) {
        return !failReadMutex;
    }
    if (left == 1) {
        return !failWriteMutex;
    }
    return true;
}

void ResetAll() {
    FailNextMutexes(false, false);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // The devices are emptied and marked absent but not deleted, since tests hold references to
    // them and open handles hold their addresses.
    for (auto& entry : registry.devices) {
        entry.second->Reset();
        DeviceAccess::SetPresent(*entry.second, false);
    }
}

}  // namespace fake_serial

namespace serial {

namespace {

using fake_serial::DeviceAccess;
using fake_serial::Operation;

// A handle is simply the device's address. It owns nothing; the registry keeps the device alive.
fake_serial::Device* DeviceOf(std::intptr_t handle) {
    return reinterpret_cast<fake_serial::Device*>(handle);
}

// A mutex that knows its owner, so that releasing one not held is detected as the
// platform's mutexes do.
struct FakeMutex {
    std::mutex mutex;
    // A default id means that nobody holds the mutex. It is atomic because releaseMutex reads it
    // before it knows whether the caller is the holder.
    std::atomic<std::thread::id> owner{};
};

FakeMutex* MutexOf(std::intptr_t mutex) { return reinterpret_cast<FakeMutex*>(mutex); }

}  // namespace

SystemError DeviceHandleTraits::Close(std::intptr_t handle) {
    auto& state = DeviceAccess::Of(*DeviceOf(handle));
    std::lock_guard<std::mutex> lock(state.mutex);
    SystemError error = 0;
    // After an injected failure the device still counts as open, so the next openDevice finds it
    // Busy.
    if (state.TakeFailure(Operation::Close, error)) {
        return error;
    }
    state.open = false;
    return 0;
}

SystemError MutexHandleTraits::Close(std::intptr_t mutex) {
    // Nobody may hold the mutex at this point, as destroying a locked std::mutex is undefined.
    delete MutexOf(mutex);
    return 0;
}

OpenResult Serial::SerialImpl::openDevice() {
    OpenResult result;
    fake_serial::Device* device = DeviceAccess::Find(narrowPortName());
    if (device == nullptr) {
        result.failure = OpenFailure::NoSuchPort;
        result.error = fake_serial::kErrorNotFound;
        return result;
    }
    auto& state = DeviceAccess::Of(*device);
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.present) {
        result.failure = OpenFailure::NoSuchPort;
        result.error = fake_serial::kErrorNotFound;
        return result;
    }
    // Comes before the check for an open device, so an injected failure is used up even when the
    // port is busy.
    if (state.TakeFailure(Operation::Open, result.error)) {
        result.failure = result.error == fake_serial::kErrorNotFound ? OpenFailure::NoSuchPort
                                                                     : OpenFailure::Other;
        return result;
    }
    if (state.open) {
        result.failure = OpenFailure::Busy;
        result.error = fake_serial::kErrorAccessDenied;
        return result;
    }
    state.open = true;
    ++state.opens;
    // The device's lock is held here, and closing a handle takes it too, so handle must not
    // already refer to this device.
    handle.reset(reinterpret_cast<std::intptr_t>(device));
    result.opened = true;
    return result;
}

void Serial::SerialImpl::applyDeviceSettings() {
    auto& state = DeviceAccess::Of(*DeviceOf(handle.get()));
    fake_serial::Settings settings;
    settings.baudRate = baudRate;
    settings.dataBits = dataBits();
    settings.stopBitsCode = stopBitsCode();
    settings.parity = parityCode();
    settings.flowControl = flowControl;
    settings.timeouts = timeouts;
    SystemError error = 0;
    bool setStateFails;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // Taken in a lock scope of its own, so that the lock is free again when the handle is
        // closed below.
        setStateFails = state.TakeFailure(Operation::SetState, error);
    }
    if (setStateFails) {
        // A failed SetState closes the port and records no settings, while a failed SetTimeouts
        // further down leaves the port open and records everything but the new time-outs.
        handle.reset();  // takes the device's lock itself
        throw MakeIoException(IoSite::SetState);
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    const fake_serial::Settings previous = state.settings;
    settings.applied = previous.applied + 1;
    if (state.TakeFailure(Operation::SetTimeouts, error)) {
        settings.timeouts = previous.timeouts;
        state.settings = settings;
        throw MakeIoException(IoSite::SetTimeouts);
    }
    state.settings = settings;
}

SystemError Serial::SerialImpl::queuedBytes(std::size_t& count) {
    if (!handle.valid()) {
        return fake_serial::kErrorInvalidHandle;
    }
    auto& state = DeviceAccess::Of(*DeviceOf(handle.get()));
    std::lock_guard<std::mutex> lock(state.mutex);
    SystemError error = 0;
    if (state.TakeFailure(Operation::BytesWaiting, error)) {
        // On this path, as with an invalid handle, count keeps the caller's value.
        return error;
    }
    count = state.AvailableAt(TickCountMs());
    return 0;
}

// The read time-outs in ticks: total = readConstantMs + readPerByteMs * size, a gap
// of interByteMs after a byte, all-ones interByteMs with no total = at once.
SystemError Serial::SerialImpl::readDevice(std::uint8_t* buffer, std::size_t size,
                                           std::size_t& done) {
    done = 0;
    if (!handle.valid()) {
        return fake_serial::kErrorInvalidHandle;
    }
    auto& state = DeviceAccess::Of(*DeviceOf(handle.get()));
    const TimeoutSettings t = timeouts;
    const bool immediate =
        t.interByteMs == 0xFFFFFFFFu && t.readConstantMs == 0 && t.readPerByteMs == 0;
    const bool hasTotal = t.readConstantMs != 0 || t.readPerByteMs != 0;
    // Computed in 64 bits, because the product can exceed 32. A constant of 50 ms and 2 ms per
    // byte for 10 bytes give 70 ms.
    const std::uint64_t total = std::uint64_t{t.readConstantMs} + std::uint64_t{t.readPerByteMs} * size;
    const std::uint32_t start = TickCountMs();
    std::uint32_t lastByte = start;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        SystemError error = 0;
        // Checked once per call, before any byte is taken, so a failed read loses no input.
        if (state.TakeFailure(Operation::Read, error)) {
            return error;
        }
    }
    while (done < size) {
        bool moreScheduled = false;
        const std::uint32_t now = TickCountMs();
        {
            // Held only while bytes are copied, so that a test can add input while this read
            // sleeps.
            std::lock_guard<std::mutex> lock(state.mutex);
            while (done < size && !state.input.empty() && state.Arrived(state.input.front(), now)) {
                auto& chunk = state.input.front();
                // Reading 10 bytes from chunks of 6 and 8 takes the whole first chunk, which is
                // removed, then 4 of the second, which stays with taken at 4.
                const std::size_t take = std::min(size - done, chunk.bytes.size() - chunk.taken);
                std::copy_n(chunk.bytes.begin() + static_cast<std::ptrdiff_t>(chunk.taken), take,
                            buffer + done);
                chunk.taken += take;
                done += take;
                lastByte = now;
                if (chunk.taken == chunk.bytes.size()) {
                    state.input.pop_front();
                }
            }
            moreScheduled = !state.input.empty();
        }
        if (done == size || immediate) {
            break;
        }
        // Running out of time is no error: the call returns 0, and done says how many bytes came.
        // The unsigned difference also holds across a wrap of the tick.
        if (hasTotal && now - start >= total) {
            break;
        }
        // The gap counts only after a first byte; until then only the total can end the wait. It
        // runs from the look that last found bytes, not from the chunk's own tick.
        if (t.interByteMs != 0 && done > 0 && now - lastByte >= t.interByteMs) {
            break;
        }
        if (!hasTotal && !moreScheduled) {
            break;  // a driver would wait for ever; nothing more will come here
        }
        SleepMs(1);
    }
    return 0;
}

SystemError Serial::SerialImpl::writeDevice(const std::uint8_t* data, std::size_t size,
                                            std::size_t& done) {
    done = 0;
    if (!handle.valid()) {
        return fake_serial::kErrorInvalidHandle;
    }
    fake_serial::Device& device = *DeviceOf(handle.get());
    auto& state = DeviceAccess::Of(device);
    // One copy serves both the record and the hook.
    std::vector<std::uint8_t> bytes(data, data + size);
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        SystemError error = 0;
        if (state.TakeFailure(Operation::Write, error)) {
            // A failed write records nothing, leaves done at 0 and does not call the hook.
            return error;
        }
        state.writes.push_back(bytes);
    }
    done = size;
    // Called after the lock is released, because a hook that answers with Receive takes it again.
    // It runs on the writing thread before the write returns, so the answer is already queued when
    // the caller starts to read.
    if (auto hook = DeviceAccess::HookOf(device)) {
        hook(device, bytes);
    }
    return 0;
}

void Serial::SerialImpl::flushDevice() {
    if (!handle.valid()) {
        return;
    }
    auto& state = DeviceAccess::Of(*DeviceOf(handle.get()));
    std::lock_guard<std::mutex> lock(state.mutex);
    SystemError error = 0;
    // An injected failure is used up without being reported; it shows only in a flush count that
    // does not rise. The input queue is not touched.
    if (!state.TakeFailure(Operation::Flush, error)) {
        ++state.flushes;
    }
}

// The wait on the simulated clock: a look at the queue every tick, each tick a SleepMs(1)
// (so that a test's sleep hook acts at every simulated moment, as it did when the link
// itself slept between looks). A pending failure of the queue query counts as a
// device that reports an error: the wait ends at once, and the query then fails.
struct Serial::SerialImpl::Waiter {
    // Stays set until a wait takes it, so a wake that comes before the wait is not lost.
    std::atomic<bool> woken{false};
};

Serial::SerialImpl::Waiter* Serial::SerialImpl::createWaiter() {
    return new Waiter;
}

void Serial::SerialImpl::WaiterDelete::operator()(Waiter* waiter) const {
    // Defined here because Waiter is complete only in this backend.
    delete waiter;
}

void Serial::SerialImpl::wakeWaiter() {
    waiter->woken.store(true);
}

SystemError Serial::SerialImpl::waitDevice(std::uint32_t timeoutMs, bool& ready) {
    ready = false;
    if (!handle.valid()) {
        return fake_serial::kErrorInvalidHandle;
    }
    auto& state = DeviceAccess::Of(*DeviceOf(handle.get()));
    // With start at 100 and a timeout of 50, the first look is at 100; after the sleep the second
    // sees 101 and returns with ready false. The caller therefore repeats the wait until its own
    // time is up.
    const std::uint32_t start = TickCountMs();
    for (;;) {
        // Reads and clears the flag in one step, so one wake ends one wait. It returns 0 with
        // ready false, as a time-out does.
        if (waiter->woken.exchange(false)) {
            return 0;
        }
        const std::uint32_t now = TickCountMs();
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            // Only looks at the failure without using it up, so that the queuedBytes call that
            // follows still gets the error.
            if (state.failures.count(Operation::BytesWaiting) != 0) {
                return 0;
            }
            if (state.AvailableAt(now) > 0) {
                ready = true;
                return 0;
            }
        }
        // One tick at most: the caller then looks at the queue itself, as a waiter woken
        // early would, so that the tick of every look is the caller's to know (a sleep
        // hook that stalls the thread stalls it between two of the caller's looks).
        if (now - start >= timeoutMs || now != start) {
            return 0;
        }
        SleepMs(1);
    }
}

std::intptr_t Serial::SerialImpl::createMutex() {
    if (!fake_serial::MutexCreationSucceeds()) {
        // claimMutex and releaseMutex answer false for this value instead of following it as an
        // address.
        return MutexHandleTraits::kInvalid;
    }
    return reinterpret_cast<std::intptr_t>(new FakeMutex);
}

bool Serial::SerialImpl::claimMutex(const MutexHandle& mutex) {
    if (!mutex.valid()) {
        return false;
    }
    FakeMutex& m = *MutexOf(mutex.get());
    // Blocks until the mutex is free. A thread must not claim it twice, since std::mutex is not
    // recursive. The owner is stored only once the lock is held.
    m.mutex.lock();
    m.owner.store(std::this_thread::get_id());
    return true;
}

bool Serial::SerialImpl::releaseMutex(const MutexHandle& mutex) {
    if (!mutex.valid()) {
        return false;
    }
    FakeMutex& m = *MutexOf(mutex.get());
    if (m.owner.load() != std::this_thread::get_id()) {
        return false;
    }
    // Cleared before the unlock; done afterwards, it could wipe out the id of a thread that has
    // just claimed the mutex.
    m.owner.store(std::thread::id{});
    m.mutex.unlock();
    return true;
}

}  // namespace serial
