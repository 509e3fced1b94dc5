/*
 * Brings a station's folder on the line up to date with its local folder, and repeats that on its
 * own thread. A pass checks that there is something to send, takes the forwarding lock, then hands
 * dated files to ForwardToLineCopy in name order, records before logs, ending at the first error.
 * The thread sleeps until poked, asked to close or its interval runs out, runs a pass with the
 * state's lock free, then publishes the outcome for ForwardNow and Counts. Object, thread and
 * poker functions share one State, which lives as long as its last user.
 */
#include "records/line_forwarder.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "protocol/slim_lock.h"
#include "records/line_copy.h"
#include "records/record_paths.h"

const char kForwardLockName[] = "forward.lock";

namespace {

// Names Windows keeps for devices, with or without an extension ("CON", "com1.txt").
bool IsDeviceName(std::string_view name) {
    std::string base(name.substr(0, name.find('.')));
    for (char& c : base) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices)) {
        return true;
    }
    return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// "~" and a hex digit per four ASCII letters of name, from its first letter, each bit
// set for a lower-case one (the first letter the digit's highest bit); empty when no
// letter is lower-case.
std::string CaseCode(std::string_view name) {
    std::string code;
    unsigned digit = 0;
    int bits = 0;
    bool lower = false;
    for (const char c : name) {
        const bool isLower = c >= 'a' && c <= 'z';
        if (!isLower && !(c >= 'A' && c <= 'Z')) {
            continue;
        }
        lower = lower || isLower;
        digit = (digit << 1) | (isLower ? 1u : 0u);
        if (++bits == 4) {
            code += "0123456789abcdef"[digit];
            digit = 0;
            bits = 0;
        }
    }
    // A last group short of four is padded with zero bits: "Abc" gives 011, then 0110, so the code
    // is "~6".
    if (bits > 0) {
        code += "0123456789abcdef"[digit << (4 - bits)];
    }
    return lower ? "~" + code : std::string();
}

}  // namespace

// The order matters: '~' is replaced first, so that a '~' in the result can only start a case
// code, and trailing dots go before the device test, so that "CON." becomes "CON_" and needs
// nothing more. "com1.txt" ends as "com1_.txt~fc".
std::string StationFolderName(const std::string& station) {
    std::string name = station;
    for (char& c : name) {
        // As a signed char, a UTF-8 byte from 0x80 up would be negative and pass for a control
        // character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::string_view("/\\:*?\"<>|~").find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    if (name.empty() || name == "." || name == "..") {
        return "_";
    }
    // Windows drops trailing dots and spaces from a name.
    for (auto c = name.rbegin(); c != name.rend() && (*c == '.' || *c == ' '); ++c) {
        *c = '_';
    }
    if (IsDeviceName(name)) {
        // Goes before the first dot because only the base makes a device name: "com1.txt_" would
        // still be one.
        name.insert(name.find('.') == std::string::npos ? name.size() : name.find('.'), "_");
    }
    // Windows folder names ignore case: names that differ only in case get their own.
    return name + CaseCode(name);
}

// Here lineFolder means the parameter, which is copied and not moved because stationFolder reads
// it again; stationKey must stay declared before stationFolder, which is built from it.
LineForwarding::LineForwarding(std::filesystem::path localFolder, std::filesystem::path lineFolder,
                               const std::string& station, std::shared_ptr<RecordFiles> files,
                               std::chrono::milliseconds lockBound)
    : localFolder(std::move(localFolder)),
      lineFolder(lineFolder),
      stationKey(StationFolderName(station)),
      stationFolder(lineFolder / RecordPath(stationKey)),
      files(std::move(files)),
      lockBound(lockBound) {}

ForwardPass LineForwarding::Pass() {
    ForwardPass pass;
    std::vector<std::string> records;
    std::vector<std::string> logs;
    // These lists only tell whether there is anything to send; ForwardFolder lists again under the
    // lock.
    if (pass.error = files->List(localFolder / "records", records); !pass.error.empty()) {
        return pass;
    }
    if (pass.error = files->List(localFolder / "logs", logs); !pass.error.empty()) {
        return pass;
    }
    if (records.empty() && logs.empty()) {
        return pass;  // nothing written yet
    }
    // The root is the share's: never made here.
    if (!files->IsFolder(lineFolder)) {
        const std::u8string text = lineFolder.u8string();
        pass.error = std::string(text.begin(), text.end()) + ": the line folder does not exist";
        return pass;
    }
    // The lock file lies in records, which may not exist yet when there are only logs.
    if (pass.error = files->MakeFolder(localFolder / "records"); !pass.error.empty()) {
        return pass;
    }
    std::unique_ptr<RecordLock> lock;
    if (pass.error = files->Lock(localFolder / "records" / kForwardLockName, lockBound, lock);
        !pass.error.empty()) {
        // A lock that fails for any other reason stays an error, which Run treats as a stop.
        if (IsLockBusy(pass.error)) {
            // Another forwarder of this folder is at work: this pass is its.
            pass.error.clear();
            pass.skipped = true;
        }
        return pass;
    }
    if (pass.error = ForwardFolder("records", ".csv", pass); !pass.error.empty()) {
        return pass;
    }
    pass.error = ForwardFolder("logs", ".log", pass);
    return pass;
}

std::string LineForwarding::ForwardFolder(const std::string& sub, const std::string& extension,
                                          ForwardPass& pass) {
    std::vector<std::string> names;
    if (std::string error = files->List(localFolder / sub, names); !error.empty()) {
        return error;
    }
    // The folder also holds files that are not forwarded, such as the lock file and the forwarding
    // states.
    names.erase(
        std::remove_if(names.begin(), names.end(),
                       [&](const std::string& name) { return !IsDatedName(name, extension); }),
        names.end());
    // Zero-padded dates sort as text in date order: "2026-09-30" before "2026-10-01".
    std::sort(names.begin(), names.end());
    bool made = false;
    for (const std::string& name : names) {
        if (!made) {
            if (std::string error = files->MakeFolder(stationFolder / sub); !error.empty()) {
                return error;
            }
            made = true;
        }
        const LineCopyResult result = ForwardToLineCopy(
            *files, localFolder / sub / RecordPath(name), stationFolder / sub / RecordPath(name),
            extension == ".csv" ? LineCopyKind::DayFile : LineCopyKind::Log, stationKey);
        (extension == ".csv" ? pass.rows : pass.lines) += result.rows;
        if (!result.error.empty()) {
            return result.error;
        }
    }
    return {};
}

// Shared by the forwarder object and its thread, which may outlive the object.
//
// Lock: `lock` guards the fields marked (lock); never held during a pass or a report.
struct LineForwarder::State {
    // options is declared before forwarding and so built first; the parameter is moved from by
    // then, hence this->options.
    explicit State(LineForwarderOptions options)
        : options(std::move(options)),
          forwarding(this->options.localFolder, this->options.lineFolder, this->options.station,
                     this->options.files) {}

    const LineForwarderOptions options;
    LineForwarding forwarding;  // (thread)
    bool stopped = false;       // (thread)
    // Both counters start again at a stop, after the failing pass's own rows were added: 5 rows
    // then an error, 3 then an error, 4 and clean are reported as 7.
    std::uint64_t rowsSinceStop = 0;
    std::uint64_t linesSinceStop = 0;

    mutable SlimLock lock;
    SlimCondition wake;
    SlimCondition progress;
    // Starts true, so the thread's first wait returns at once and the first pass needs no Poke.
    bool poked = true;                // (lock)
    bool closeRequested = false;      // (lock)
    std::uint64_t passesBegun = 0;    // (lock)
    std::uint64_t lastCleanPass = 0;  // (lock) the number of the last one
    bool ended = false;               // (lock)
    bool retrySoon = false;           // (lock) the last pass was skipped
    Totals totals;                    // (lock)

    // Called with the lock free, so the callback may use Poke and Counts. ForwardNow from it would
    // only run out its bound, as the next pass cannot begin until it returns.
    void Report(const ForwarderReport& report) const {
        if (options.report) {
            options.report(report);
        }
    }

    void Run() {
        for (;;) {
            std::uint64_t passNumber = 0;
            {
                std::unique_lock<SlimLock> hold(lock);
                const auto interval =
                    totals.stopped || retrySoon ? options.retryInterval : options.idleInterval;
                retrySoon = false;
                // The result is ignored: running out of time starts a pass just as a poke does.
                wake.wait_for(hold, interval, [&] { return poked || closeRequested; });
                if (closeRequested) {
                    ended = true;
                    progress.notify_all();
                    return;
                }
                // Cleared before the pass, so a Poke during it sets the flag again and the next
                // wait returns at once.
                poked = false;
                passNumber = ++passesBegun;
            }
            const ForwardPass pass = forwarding.Pass();
            if (pass.skipped) {
                // Neither a stop nor a clean pass: the other forwarder's pass carries it,
                // and this one tries again after retryInterval.
                std::lock_guard<SlimLock> hold(lock);
                // Skipped passes count too: ForwardNow compares this total with passesBegun, and
                // the two must stay in step.
                ++totals.passes;
                retrySoon = true;
                progress.notify_all();
                continue;
            }
            rowsSinceStop += pass.rows;
            linesSinceStop += pass.lines;
            // Only a change of state is reported, so a line folder that stays unwritable gives one
            // Stopped.
            if (!pass.error.empty() && !stopped) {
                stopped = true;
                rowsSinceStop = linesSinceStop = 0;
                ForwarderReport report;
                report.kind = ForwarderReport::Stopped;
                report.error = pass.error;
                Report(report);
            } else if (pass.error.empty() && stopped) {
                stopped = false;
                ForwarderReport report;
                report.kind = ForwarderReport::CaughtUp;
                report.rows = rowsSinceStop;
                report.lines = linesSinceStop;
                Report(report);
            }
            {
                // Published after the report, so a caller woken in ForwardNow knows the callback
                // for that pass has returned.
                std::lock_guard<SlimLock> hold(lock);
                totals.rows += pass.rows;
                totals.lines += pass.lines;
                ++totals.passes;
                totals.stopped = stopped;
                if (pass.error.empty()) {
                    lastCleanPass = passNumber;
                }
            }
            progress.notify_all();
        }
    }
};

LineForwarder::LineForwarder(LineForwarderOptions options)
    : state(std::make_shared<State>(std::move(options))) {
    thread = std::thread([shared = state] { shared->Run(); });
}

LineForwarder::~LineForwarder() {
    CloseBy(EndDeadline::In(kCloseBound));
}

bool LineForwarder::CloseBy(EndDeadline deadline) {
    if (!thread.joinable()) {
        return threadEnded;
    }
    {
        std::lock_guard<SlimLock> hold(state->lock);
        state->closeRequested = true;
    }
    state->wake.notify_one();
    std::unique_lock<SlimLock> hold(state->lock);
    threadEnded = state->progress.wait_for(hold, deadline.Left(), [&] { return state->ended; });
    hold.unlock();
    if (threadEnded) {
        // ended is set as Run returns, so this join does not wait for a pass.
        thread.join();
    } else {
        // closeRequested stays set, so the thread ends after the pass it is in.
        thread.detach();
    }
    return threadEnded;
}

void LineForwarder::Poke() {
    {
        std::lock_guard<SlimLock> hold(state->lock);
        state->poked = true;
    }
    state->wake.notify_one();
}

std::function<void()> LineForwarder::Poker() const {
    return [shared = state] {
        {
            std::lock_guard<SlimLock> hold(shared->lock);
            shared->poked = true;
        }
        shared->wake.notify_one();
    };
}

// With pass 7 under way, after is 7 and only 6 are counted as done, so the wait goes on until pass
// 8 ends. A timeout, or a pass that failed or was skipped, gives false.
bool LineForwarder::ForwardNow(std::chrono::milliseconds bound) {
    std::unique_lock<SlimLock> hold(state->lock);
    // A pass under way when called may have missed the last rows: one that starts later.
    const std::uint64_t after = state->passesBegun;
    state->poked = true;
    state->wake.notify_one();
    state->progress.wait_for(hold, bound,
                             [&] { return state->ended || state->totals.passes > after; });
    return state->lastCleanPass > after;
}

LineForwarder::Totals LineForwarder::Counts() const {
    std::lock_guard<SlimLock> hold(state->lock);
    return state->totals;
}
