// The record writer's file calls on Windows: CreateFileW/WriteFile/FlushFileBuffers,
// MoveFileExW for replacing, LockFileEx for the folder's lock (a byte-range lock,
// which SMB passes on to the server, and which Wine makes a POSIX record lock that
// native writers see). A lock taken is checked to be on the file still at the path
// (volume and file ID): a folder moved while this writer waited is not the folder's. Files are
// opened sharing reading, writing and deleting, so that other writers of the folder and readers may
// open the day's file; one that opens it without sharing makes the append fail, and the writer
// keeps the record until the file can be written again.
#include <windows.h>

#include <shlobj.h>

#include <algorithm>

#include "records/file_failure_win32.h"
#include "records/record_files.h"

namespace {

// Closes a handle once; the one validity test is INVALID_HANDLE_VALUE (CreateFileW).
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle(handle) {}
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
    // A copy would hold the same handle, and the second destructor would close it again.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool Valid() const { return handle != INVALID_HANDLE_VALUE; }
    // Public, since Replace closes the handle early and puts INVALID_HANDLE_VALUE here so that the
    // destructor does not close it twice.
    HANDLE handle;
};

// Gives back a Win32 error code, not a message, because the caller knows the path and the step to
// name. Empty bytes make no WriteFile call at all, so an empty append just opens or creates the
// file.
DWORD WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        // WriteFile counts in a DWORD, so larger data goes out in pieces of at most 1 GiB: 2.5 GiB
        // takes writes of 1, 1 and 0.5 GiB. Anything up to 1 GiB is offered in one call, which is
        // what keeps an appended row in one write.
        const DWORD chunk =
            bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            return ::GetLastError();
        }
        // A write that succeeds but takes nothing would loop forever, and GetLastError has no
        // reason to offer for it.
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        bytes.remove_prefix(written);
    }
    return ERROR_SUCCESS;
}

// FILE_SHARE_DELETE also lets a file be renamed or deleted under an open handle, the case
// StillAtPath looks for.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns the handle of the lock file from construction on. Lock calls TryLock until it succeeds and
// hands the object out after StillAtPath has agreed; until then it is no valid lock of the folder.
class Win32RecordLock : public RecordLock {
  public:
    Win32RecordLock(HANDLE handle, std::filesystem::path file)
        : file(handle), path(std::move(file)) {}
    // Runs before the handle member closes, so the unlock still has an open handle. The range must
    // be exactly the one TryLock took. Unlocking here frees it at once, where a lock left to the
    // closing is released at a time Windows chooses.
    ~Win32RecordLock() override {
        if (locked) {
            OVERLAPPED at{};
            ::UnlockFileEx(file.handle, 0, MAXDWORD, MAXDWORD, &at);
        }
    }

    // One try without waiting. The zeroed OVERLAPPED starts the range at offset 0 and the two
    // MAXDWORD halves stretch it far past the end, so an empty lock file is covered as well, and
    // stays covered as it grows.
    bool TryLock(DWORD& error) {
        OVERLAPPED at{};
        locked = ::LockFileEx(file.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                              MAXDWORD, MAXDWORD, &at) != FALSE;
        error = locked ? ERROR_SUCCESS : ::GetLastError();
        return locked;
    }

    // Whether the locked file is still the one at the path.
    bool StillAtPath() const {
        BY_HANDLE_FILE_INFORMATION held{};
        BY_HANDLE_FILE_INFORMATION named{};
        if (!::GetFileInformationByHandle(file.handle, &held)) {
            return false;
        }
        // Asks for the attributes alone, which other writers' handles and locks do not hinder.
        // When nothing is at the path any more the open fails and the answer is false, so that
        // Lock opens, and thereby creates, the file anew.
        FileHandle atPath(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // A file index is unique within one volume, hence the serial number in the comparison.
        return atPath.Valid() && ::GetFileInformationByHandle(atPath.handle, &named) &&
               held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
               held.nFileIndexHigh == named.nFileIndexHigh &&
               held.nFileIndexLow == named.nFileIndexLow;
    }

    // One read of at most 256 bytes from offset 0, wherever the handle's file pointer stands.
    std::string Read(std::string& contents) override {
        contents.clear();
        char buffer[256];
        OVERLAPPED at{};
        DWORD got = 0;
        if (!::ReadFile(file.handle, buffer, sizeof(buffer), &got, &at)) {
            // With an OVERLAPPED, a read at the end of the file fails with ERROR_HANDLE_EOF
            // instead of returning no bytes. A newly created lock file takes this way and yields
            // empty contents without an error.
            const DWORD error = ::GetLastError();
            return error == ERROR_HANDLE_EOF ? std::string()
                                             : FileCallFailure("reading", path, error);
        }
        contents.assign(buffer, got);
        return {};
    }

    // Overwrites from offset 0, then cuts the file to the new length: without the cut, "7" written
    // over "12" would read back as "72". The flush comes last so that it covers both the bytes and
    // the length.
    std::string Write(std::string_view contents) override {
        OVERLAPPED at{};
        DWORD written = 0;
        if (!::WriteFile(file.handle, contents.data(), static_cast<DWORD>(contents.size()),
                         &written, &at) ||
            written != contents.size()) {
            return FileCallFailure("writing", path, ::GetLastError());
        }
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(contents.size());
        // SetEndOfFile cuts at the file pointer, so the pointer has to be moved first.
        if (!::SetFilePointerEx(file.handle, end, nullptr, FILE_BEGIN) ||
            !::SetEndOfFile(file.handle)) {
            return FileCallFailure("writing", path, ::GetLastError());
        }
        if (!::FlushFileBuffers(file.handle)) {
            return FileCallFailure("flushing", path, ::GetLastError());
        }
        return {};
    }

  private:
    FileHandle file;
    std::filesystem::path path;
    bool locked = false;
};

class Win32RecordFiles : public RecordFiles {
  public:
    // SHCreateDirectoryExW rather than std::filesystem: it creates the parents of a
    // folder on a share (\\server\share\...), whose root MinGW's library does not know.
    std::string MakeFolder(const std::filesystem::path& folder) override {
        const DWORD attributes = ::GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {};
        }
        // Returns its error code directly, not through GetLastError. It wants a full path; a
        // relative one is refused.
        const int result = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        // Another process may create the folder between the check above and this call; that counts
        // as success.
        if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS) {
            return FileCallFailure("creating the folder", folder, static_cast<DWORD>(result));
        }
        return {};
    }

    std::string Read(const std::filesystem::path& file, std::string& contents,
                     bool& missing) override {
        contents.clear();
        missing = false;
        FileHandle in(::CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!in.Valid()) {
            const DWORD error = ::GetLastError();
            // A missing folder on the way to the file counts as a missing file too.
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                missing = true;
                return {};
            }
            return FileCallFailure("opening", file, error);
        }
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(in.handle, buffer, sizeof(buffer), &got, nullptr)) {
                return FileCallFailure("reading", file, ::GetLastError());
            }
            // Without an OVERLAPPED the end of the file is a successful read of no bytes, unlike
            // in the lock's Read.
            if (got == 0) {
                return {};
            }
            contents.append(buffer, got);
        }
    }

    // Seeks to offset instead of reading the whole file as the default does. Seeking past the end
    // is allowed and the first read then returns nothing: offset 500 in a 300-byte file gives
    // empty contents and no error.
    std::string ReadFrom(const std::filesystem::path& file, std::uint64_t offset,
                         std::string& contents, bool& missing) override {
        contents.clear();
        missing = false;
        FileHandle in(::CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!in.Valid()) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                missing = true;
                return {};
            }
            return FileCallFailure("opening", file, error);
        }
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!::SetFilePointerEx(in.handle, at, nullptr, FILE_BEGIN)) {
            return FileCallFailure("reading", file, ::GetLastError());
        }
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(in.handle, buffer, sizeof(buffer), &got, nullptr)) {
                return FileCallFailure("reading", file, ::GetLastError());
            }
            if (got == 0) {
                return {};
            }
            contents.append(buffer, got);
        }
    }

    std::string Append(const std::filesystem::path& file, std::string_view bytes,
                       bool toDisk) override {
        // FILE_APPEND_DATA alone: every write goes to the end of the file.
        FileHandle out(::CreateFileW(file.c_str(), FILE_APPEND_DATA, kShareAll, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.Valid()) {
            return FileCallFailure("opening", file, ::GetLastError());
        }
        if (const DWORD error = WriteAll(out.handle, bytes); error != ERROR_SUCCESS) {
            return FileCallFailure("writing", file, error);
        }
        if (toDisk && !::FlushFileBuffers(out.handle)) {
            return FileCallFailure("flushing", file, ::GetLastError());
        }
        return {};
    }

    // Writes a ".tmp" file beside the target, flushes it, then renames it over the target. The
    // same folder means the same volume, so the rename moves no data; the flush before it keeps a
    // crash from leaving the target's name on unwritten bytes.
    std::string Replace(const std::filesystem::path& file, std::string_view bytes) override {
        std::filesystem::path temporary = file;
        temporary += L".tmp";
        {
            // Shared with nobody, so a second Replace of the same file fails here while this one
            // is writing. The block ends before the rename because Windows refuses to rename a
            // file held open without delete sharing. CREATE_ALWAYS empties a temporary left by a
            // crash.
            FileHandle out(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!out.Valid()) {
                return FileCallFailure("opening", temporary, ::GetLastError());
            }
            DWORD error = WriteAll(out.handle, bytes);
            const char* what = "writing";
            if (error == ERROR_SUCCESS && !::FlushFileBuffers(out.handle)) {
                error = ::GetLastError();
                what = "flushing";
            }
            if (error != ERROR_SUCCESS) {
                // No part of the new contents stays behind.
                ::CloseHandle(out.handle);
                // The early close is needed for DeleteFileW to succeed; this keeps the destructor
                // off the closed handle.
                out.handle = INVALID_HANDLE_VALUE;
                ::DeleteFileW(temporary.c_str());
                return FileCallFailure(what, temporary, error);
            }
        }
        if (!::MoveFileExW(temporary.c_str(), file.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            // Fetched before DeleteFileW, which may overwrite the last error.
            const DWORD error = ::GetLastError();
            ::DeleteFileW(temporary.c_str());
            return FileCallFailure("renaming", temporary, error);
        }
        return {};
    }

    // The outer loop opens the file, the inner one tries to lock it, and one deadline spans both.
    // On failure lock is left null.
    std::string Lock(const std::filesystem::path& file, std::chrono::milliseconds bound,
                     std::unique_ptr<RecordLock>& lock) override {
        // Gives up a lock the caller still passes in; if it were on this same file, the wait below
        // would be for itself.
        lock.reset();
        // Polled rather than blocking: the wait stays bounded.
        const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(bound.count());
        // Doubles up to a ceiling: 1, 2, 4, 8, 16, then 20 ms.
        DWORD pause = 1;
        for (;;) {
            HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                return FileCallFailure("opening", file, ::GetLastError());
            }
            // Owns the handle from here on, so each return below closes it.
            auto held = std::make_unique<Win32RecordLock>(handle, file);
            DWORD error = ERROR_SUCCESS;
            while (!held->TryLock(error)) {
                if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
                    return FileCallFailure("locking", file, error);
                }
                // Checked after a try, so even a bound of 0 gets one attempt.
                if (::GetTickCount64() >= deadline) {
                    return LockBusyError(Utf8FromWide(file.wstring()), bound);
                }
                ::Sleep(pause);
                pause = std::min<DWORD>(pause * 2, 20);
            }
            // When this is false, held is destroyed at the end of the round, which drops the stale
            // lock before the next open.
            if (held->StillAtPath()) {
                lock = std::move(held);
                return {};
            }
            // Locked a file that is no longer the folder's: open the one at the path.
            if (::GetTickCount64() >= deadline) {
                // Not LockBusyError's wording, so IsLockBusy does not take it for a busy lock.
                return Utf8FromWide(file.wstring()) +
                       ": locking failed: the file was replaced while waiting";
            }
        }
    }

    std::string List(const std::filesystem::path& folder,
                     std::vector<std::string>& names) override {
        names.clear();
        WIN32_FIND_DATAW found{};
        const std::wstring pattern = (folder / L"*").wstring();
        HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                return {};
            }
            return FileCallFailure("listing", folder, error);
        }
        // FindFirstFileW has already delivered the first entry, hence the test at the end. The "."
        // and ".." entries are directories and drop out with the subfolders.
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                names.push_back(Utf8FromWide(found.cFileName));
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return {};
    }
};

}  // namespace

std::shared_ptr<RecordFiles> PlatformRecordFiles() {
    return std::make_shared<Win32RecordFiles>();
}

std::filesystem::path DefaultRecordsFolder() {
    // Allocated by the shell call and freed below on either outcome; CoTaskMemFree accepts null.
    PWSTR localAppData = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData))) {
        folder = std::filesystem::path(localAppData) / L"Orvalen Terminal";
    }
    ::CoTaskMemFree(localAppData);
    return folder;
}

std::string StationName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the buffer's size with the terminator and comes back as the length without it:
    // "PC1" gives 3.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) {
        return {};
    }
    return Utf8FromWide(std::wstring(name, size));
}
