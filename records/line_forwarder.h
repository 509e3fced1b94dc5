// Forwarding a station's records to a line folder:
//
//   LINE/<station>/records/YYYY-MM-DD.csv   the local day files, byte for byte
//   LINE/<station>/logs/YYYY-MM-DD.log      the local log mirror, byte for byte
//
// The local folder stays the durable copy: the forwarder only reads it, complete rows
// only, and keeps where it stands beside each local file (line_copy.h), so that what
// could not be forwarded waits on the disk, also across a restart, and goes out in
// order when the line folder can be written again. The line folder's root is never
// made (an unmounted share must not fill the local disk); the station's folders below
// it are. Two forwarders of one local folder take turns under its forwarding lock
// (records/forward.lock), apart from the writers' lock so that a slow share never holds
// up a record; a pass that finds the lock held past its bound is skipped, not a stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "records/end_deadline.h"
#include "records/record_files.h"

// The name of the forwarding lock file in a local records folder.
extern const char kForwardLockName[];

// A station name as one folder name that Windows and a share take: characters a name
// cannot hold (and '~') become '_'; "", "." and ".." become "_"; trailing dots and
// spaces become '_'; a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without
// an extension) gets '_' after its base ("CON_", "com1_.txt"); a name with lower-case
// ASCII letters gets '~' and a code of which of its letters are lower-case, a hex digit
// per four letters ("Line 3 east" becomes "Line 3 east~7f"), so that names differing
// only in case keep folders of their own. Names without lower-case letters (Windows
// computer names) stay as they are.
std::string StationFolderName(const std::string& station);

struct ForwardPass {
    std::string error;        // empty when everything complete was forwarded
    std::uint64_t rows = 0;   // record rows forwarded in this pass
    std::uint64_t lines = 0;  // log lines forwarded in this pass
    bool skipped = false;     // another forwarder held the folder's forwarding lock
};

// One pass over a local folder (folder/records, folder/logs): every day file and log,
// in date order.
class LineForwarding {
  public:
    LineForwarding(std::filesystem::path localFolder, std::filesystem::path lineFolder,
                   const std::string& station, std::shared_ptr<RecordFiles> files,
                   std::chrono::milliseconds lockBound = std::chrono::milliseconds(2000));
    ForwardPass Pass();

  private:
    std::string ForwardFolder(const std::string& sub, const std::string& extension,
                              ForwardPass& pass);

    std::filesystem::path localFolder;
    std::filesystem::path lineFolder;
    std::string stationKey;  // the station's folder name, which keys the forwarding state
    std::filesystem::path stationFolder;
    std::shared_ptr<RecordFiles> files;
    std::chrono::milliseconds lockBound;
};

struct ForwarderReport {
    enum Kind {
        Stopped,   // the line folder cannot be written: error names it
        CaughtUp,  // forwarding caught up after a stop: rows and lines since the stop
    };
    Kind kind = Stopped;
    std::string error;
    std::uint64_t rows = 0;
    std::uint64_t lines = 0;
};

struct LineForwarderOptions {
    std::filesystem::path localFolder;
    std::filesystem::path lineFolder;
    std::string station;
    std::shared_ptr<RecordFiles> files = PlatformRecordFiles();
    // Between passes while the line folder cannot be written, and while nothing pokes.
    std::chrono::milliseconds retryInterval{5000};
    std::chrono::milliseconds idleInterval{30000};
    // Runs on the forwarder's thread.
    std::function<void(const ForwarderReport&)> report;
};

// LineForwarding on its own thread: a pass at the start, after each Poke (the writer
// wrote something), and every retryInterval (idleInterval) after that.
//
// Lock: the state's lock guards the request fields and the counts; it is never held
// during a pass or a report.
class LineForwarder {
  public:
    static constexpr std::chrono::milliseconds kCloseBound{3000};

    explicit LineForwarder(LineForwarderOptions options);
    // Closes by kCloseBound from now, unless CloseBy has already closed it.
    ~LineForwarder();
    LineForwarder(const LineForwarder&) = delete;
    LineForwarder& operator=(const LineForwarder&) = delete;

    // Asks for a pass; no wait.
    void Poke();
    // Poke as a function that stays safe to call after the forwarder is gone (for a
    // writer thread that may outlive it).
    std::function<void()> Poker() const;
    // Asks for a pass and waits up to bound for it to end; true when it forwarded
    // everything (one try: a line folder that cannot be written does not hold the
    // caller for the whole bound).
    bool ForwardNow(std::chrono::milliseconds bound);

    // Ends the thread by deadline, an end's deadline shared with the steps before it: a
    // pass under way may finish until then, and a thread still blocked in the file system
    // after it is left to end on its own (it owns what it uses). True when the thread
    // ended. Only the first call closes; later ones return at once.
    bool CloseBy(EndDeadline deadline);

    struct Totals {
        std::uint64_t rows = 0;
        std::uint64_t lines = 0;
        std::uint64_t passes = 0;
        bool stopped = false;
    };
    Totals Counts() const;

    struct State;

  private:
    std::shared_ptr<State> state;
    std::thread thread;  // joined or detached by the first CloseBy
    bool threadEnded = false;
};
