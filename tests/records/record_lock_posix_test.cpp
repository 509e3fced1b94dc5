// The records folder's lock against the other lockers of a POSIX system, each in a
// process of its own: a classic fcntl record lock (what Samba, NFS and Wine's
// LockFileEx take), an open-file-description lock and flock (older writers of the
// folder, the flock tool). And a folder moved while a writer waited for its lock.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "records/day_file.h"
#include "records/record_line.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const AttemptContext kStation{"LINE-3", "COM24", 115200};

std::string Row(std::uint64_t number, const std::string& reason) {
    JobResult r;
    r.outcome = JobOutcome::Failed;
    r.step = JobStep::Status;
    r.reason = reason;
    r.started = std::chrono::system_clock::time_point(std::chrono::seconds(1797470102));
    r.ended = r.started + 1500ms;
    r.duration = 1500ms;
    return RecordLine(number, r, kStation);
}

enum class Locker { RecordLock, OfdLock, Flock };

// Another process holding a lock of one kind on file until Release.
class ForeignLocker {
  public:
    ForeignLocker(const fs::path& file, Locker kind) {
        int locked[2];
        int release[2];
        EXPECT_EQ(::pipe(locked), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid = ::fork();
        if (pid == 0) {
            ::close(locked[0]);
            ::close(release[1]);
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
            struct flock range {};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            bool ok = fd >= 0;
            if (ok && kind == Locker::Flock) {
                ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            } else if (ok) {
                ok = ::fcntl(fd, kind == Locker::OfdLock ? F_OFD_SETLK : F_SETLK, &range) == 0;
            }
            const char answer = ok ? 'L' : 'E';
            if (::write(locked[1], &answer, 1) != 1) {
                ::_exit(2);
            }
            char ignored = 0;
            const ssize_t got = ::read(release[0], &ignored, 1);
            ::_exit(got >= 0 ? 0 : 1);
        }
        ::close(locked[1]);
        ::close(release[0]);
        releaseFd = release[1];
        char answer = 0;
        EXPECT_EQ(::read(locked[0], &answer, 1), 1);
        ::close(locked[0]);
        holding = answer == 'L';
    }
    ~ForeignLocker() { Release(); }
    void Release() {
        if (releaseFd >= 0) {
            ::close(releaseFd);
            releaseFd = -1;
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    bool holding = false;

  private:
    pid_t pid = -1;
    int releaseFd = -1;
};

TEST(RecordLockPosix, EveryKindOfLockerKeepsAWriterOut) {
    const struct {
        Locker kind;
        const char* name;
    } cases[] = {{Locker::RecordLock, "a classic fcntl record lock (Samba, NFS, Wine)"},
                 {Locker::OfdLock, "an open-file-description lock"},
                 {Locker::Flock, "flock (older writers, the flock tool)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        ForeignLocker locker(scratch.Path() / kRecordLockName, c.kind);
        ASSERT_TRUE(locker.holding);
        DayFiles days(scratch.Path(), PlatformRecordFiles(), 200ms);
        std::optional<std::uint64_t> number;
        const auto line = [](std::uint64_t n) { return Row(n, "x"); };
        const DayFiles::Append blocked = days.AppendRow("2026-12-17", number, line);
        EXPECT_TRUE(IsLockBusy(blocked.error)) << blocked.error;
        EXPECT_FALSE(fs::exists(scratch.Path() / "2026-12-17.csv"));
        locker.Release();
        const DayFiles::Append freed = days.AppendRow("2026-12-17", number, line);
        EXPECT_EQ(freed.error, "");
        EXPECT_EQ(number, std::optional<std::uint64_t>(1));
    }
}

// While this process holds the lock, another process's classic record lock on the same
// file fails: the lock is seen by them too.
TEST(RecordLockPosix, ARecordLockerSeesTheWritersLock) {
    ScratchFolder scratch;
    std::unique_ptr<RecordLock> held;
    ASSERT_EQ(PlatformRecordFiles()->Lock(scratch.Path() / kRecordLockName, 1s, held), "");
    for (const Locker kind : {Locker::RecordLock, Locker::Flock}) {
        ForeignLocker locker(scratch.Path() / kRecordLockName, kind);
        EXPECT_FALSE(locker.holding);
    }
    held.reset();
    ForeignLocker locker(scratch.Path() / kRecordLockName, Locker::RecordLock);
    EXPECT_TRUE(locker.holding);
}

// How many descriptors of this process are open on file.
int OpenDescriptorsOf(const fs::path& file) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == file) {
            ++count;
        }
    }
    return count;
}

// A writer waits for the lock; the folder is moved away and made again, and a second
// writer holds the new folder's lock. When the first holder lets go, the waiting writer
// has the old file's lock only: it must not write into the new folder beside the second.
TEST(RecordLockPosix, AFolderMovedWhileAWriterWaitsLetsNoSecondWriterIn) {
    ScratchFolder scratch;
    const fs::path folder = scratch.Path() / "records";
    const fs::path moved = scratch.Path() / "records-moved";
    fs::create_directories(folder);
    auto files = PlatformRecordFiles();
    std::unique_ptr<RecordLock> first;
    ASSERT_EQ(files->Lock(folder / kRecordLockName, 1s, first), "");
    ASSERT_EQ(first->Write("5\r\n2026-12-17\r\n"), "");

    auto waiting = std::async(std::launch::async, [&] {
        DayFiles days(folder, PlatformRecordFiles(), 2s);
        std::optional<std::uint64_t> number;
        return days.AppendRow("2026-12-17", number, [](std::uint64_t n) { return Row(n, "w"); });
    });
    while (OpenDescriptorsOf(folder / kRecordLockName) < 2) {
        std::this_thread::sleep_for(1ms);  // until the writer has the file open
    }
    fs::rename(folder, moved);
    fs::create_directories(folder);
    std::unique_ptr<RecordLock> second;
    ASSERT_EQ(files->Lock(folder / kRecordLockName, 1s, second), "");
    first.reset();

    const DayFiles::Append append = waiting.get();
    EXPECT_TRUE(IsLockBusy(append.error)) << append.error;
    EXPECT_FALSE(fs::exists(folder / "2026-12-17.csv")) << "written beside the second writer";
    EXPECT_FALSE(fs::exists(moved / "2026-12-17.csv"));
    second.reset();
}

}  // namespace
