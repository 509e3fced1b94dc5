// The platform's file calls passed through unchanged: a base for test file layers that
// change one call and leave the others to the platform (ReadFrom and IsFolder keep
// RecordFiles' defaults, which go through Read and the file system).
#pragma once

#include <memory>

#include "records/record_files.h"

class PassThroughFiles : public RecordFiles {
  public:
    std::string MakeFolder(const std::filesystem::path& folder) override {
        return real->MakeFolder(folder);
    }
    std::string Read(const std::filesystem::path& file, std::string& contents,
                     bool& missing) override {
        return real->Read(file, contents, missing);
    }
    std::string Append(const std::filesystem::path& file, std::string_view bytes,
                       bool toDisk) override {
        return real->Append(file, bytes, toDisk);
    }
    std::string Replace(const std::filesystem::path& file, std::string_view bytes) override {
        return real->Replace(file, bytes);
    }
    std::string Lock(const std::filesystem::path& file, std::chrono::milliseconds bound,
                     std::unique_ptr<RecordLock>& lock) override {
        return real->Lock(file, bound, lock);
    }
    std::string List(const std::filesystem::path& folder,
                     std::vector<std::string>& names) override {
        return real->List(folder, names);
    }

  protected:
    std::shared_ptr<RecordFiles> real = PlatformRecordFiles();
};
