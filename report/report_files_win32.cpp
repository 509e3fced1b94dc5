// The report's file calls on Windows: CreateFileW/ReadFile (shared, so the writer can
// go on appending), FindFirstFileW for folders. Paths are wide; texts UTF-8.
#include <windows.h>

#include <shlobj.h>

#include "records/file_failure_win32.h"
#include "report/report_files.h"

namespace {

class Win32Reader : public ReportFiles::Reader {
  public:
    // Takes over an open, valid handle, which the destructor closes.
    Win32Reader(HANDLE handle, std::filesystem::path path)
        : handle(handle), path(std::move(path)) {}
    ~Win32Reader() override { ::CloseHandle(handle); }
    Win32Reader(const Win32Reader&) = delete;
    Win32Reader& operator=(const Win32Reader&) = delete;

    std::string Read(std::span<char> into, std::size_t& got) override {
        DWORD read = 0;
        // ReadFile takes a 32-bit size, so a longer span is filled only in part, with at most
        // 0x40000000 bytes a call; callers go on reading until got is 0.
        const DWORD size = into.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(into.size());
        if (!::ReadFile(handle, into.data(), size, &read, nullptr)) {
            got = 0;
            return FileCallFailure("reading", path, ::GetLastError());
        }
        // At the end of the file ReadFile succeeds with 0 bytes, so an empty text with got at 0
        // means the end, while a failure returns a text.
        got = read;
        return {};
    }

    std::optional<std::uint64_t> Size() override {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(handle, &size)) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(size.QuadPart);
    }

  private:
    HANDLE handle;
    std::filesystem::path path;
};

class Win32ReportFiles : public ReportFiles {
  public:
    std::string Open(const std::filesystem::path& file, std::unique_ptr<Reader>& reader) override {
        // Sharing for writing and deleting lets another process append to, rename or delete the
        // file while this handle is open. OPEN_EXISTING makes a missing file a failure instead of
        // creating it.
        HANDLE handle = ::CreateFileW(file.wstring().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return FileCallFailure("opening", file, ::GetLastError());
        }
        // From here the reader owns the handle; after a failed open, reader is left as the caller
        // passed it.
        reader = std::make_unique<Win32Reader>(handle, file);
        return {};
    }

    std::string List(const std::filesystem::path& folder, std::vector<Entry>& entries) override {
        // A failure part-way leaves the entries found so far, so the returned text decides whether
        // the list is complete.
        entries.clear();
        WIN32_FIND_DATAW found{};
        const std::wstring pattern = (folder / L"*").wstring();
        HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return FileCallFailure("listing", folder, ::GetLastError());
        }
        do {
            const std::wstring name = found.cFileName;
            // In a do-while loop, continue goes to the FindNextFileW test, so skipping these two
            // still moves the search on.
            if (name == L"." || name == L"..") {
                continue;
            }
            // Symbolic links and junctions; other reparse points (cloud placeholders,
            // deduplicated files) are the files and folders themselves.
            const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                              (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                               found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
            entries.push_back(Entry{std::filesystem::path(name),
                                    (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                                    link});
        } while (::FindNextFileW(search, &found));
        // FindNextFileW returns false both at the end and on a failure, and only this code tells
        // them apart. It is taken before FindClose, which may overwrite it.
        const DWORD error = ::GetLastError();
        ::FindClose(search);
        if (error != ERROR_NO_MORE_FILES) {
            return FileCallFailure("listing", folder, error);
        }
        return {};
    }
};

}  // namespace

std::shared_ptr<ReportFiles> PlatformReportFiles() {
    return std::make_shared<Win32ReportFiles>();
}

std::filesystem::path UserCacheFolder() {
    // Starts as null, which CoTaskMemFree accepts, so the one call below serves success and
    // failure alike; on failure the returned path is empty.
    PWSTR localAppData = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData))) {
        folder = std::filesystem::path(localAppData) / L"Orvalen Terminal" / L"Cache";
    }
    ::CoTaskMemFree(localAppData);
    return folder;
}

std::string PathText(const std::filesystem::path& path) {
    return Utf8FromWide(path.wstring());
}
