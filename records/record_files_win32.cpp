// The record writer's file calls on Windows: CreateFileW/WriteFile/FlushFileBuffers,
// MoveFileExW for replacing. Files are shared for reading while written, so a reader
// may open the day's file; one that locks it against writing makes the append fail,
// and the writer keeps the record until the file can be written again.
#include <windows.h>

#include <shlobj.h>

#include "records/record_files.h"

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              size, nullptr, nullptr);
    }
    return out;
}

std::string Failure(const std::string& what, const std::filesystem::path& path, DWORD error) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = length > 0 && message != nullptr ? std::wstring(message, length) : L"";
    ::LocalFree(message);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    return Utf8(path.wstring()) + ": " + what + " failed: " + Utf8(text) + " (error " +
           std::to_string(error) + ")";
}

// Closes a handle once; the one validity test is INVALID_HANDLE_VALUE (CreateFileW).
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle(handle) {}
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool Valid() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE handle;
};

DWORD WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk =
            bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            return ::GetLastError();
        }
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        bytes.remove_prefix(written);
    }
    return ERROR_SUCCESS;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Win32RecordFiles : public RecordFiles {
  public:
    std::string MakeFolder(const std::filesystem::path& folder) override {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return Failure("creating the folder", folder, static_cast<DWORD>(error.value()));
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
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                missing = true;
                return {};
            }
            return Failure("opening", file, error);
        }
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(in.handle, buffer, sizeof(buffer), &got, nullptr)) {
                return Failure("reading", file, ::GetLastError());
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
        FileHandle out(::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.Valid()) {
            return Failure("opening", file, ::GetLastError());
        }
        if (const DWORD error = WriteAll(out.handle, bytes); error != ERROR_SUCCESS) {
            return Failure("writing", file, error);
        }
        if (toDisk && !::FlushFileBuffers(out.handle)) {
            return Failure("flushing", file, ::GetLastError());
        }
        return {};
    }

    std::string Replace(const std::filesystem::path& file, std::string_view bytes) override {
        std::filesystem::path temporary = file;
        temporary += L".tmp";
        {
            FileHandle out(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!out.Valid()) {
                return Failure("opening", temporary, ::GetLastError());
            }
            if (const DWORD error = WriteAll(out.handle, bytes); error != ERROR_SUCCESS) {
                return Failure("writing", temporary, error);
            }
            if (!::FlushFileBuffers(out.handle)) {
                return Failure("flushing", temporary, ::GetLastError());
            }
        }
        if (!::MoveFileExW(temporary.c_str(), file.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = ::GetLastError();
            ::DeleteFileW(temporary.c_str());
            return Failure("renaming", temporary, error);
        }
        return {};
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
            return Failure("listing", folder, error);
        }
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                names.push_back(Utf8(found.cFileName));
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
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) {
        return {};
    }
    return Utf8(std::wstring(name, size));
}
