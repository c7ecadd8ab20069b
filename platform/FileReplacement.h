// A file of the current directory replaced by new contents that are written
// as they come: into a fresh scratch file, which is flushed to disk and
// renamed over the file in one step when the writer commits. A writer that is
// destroyed without committing removes its scratch file, so a failure at any
// point leaves the old file as it was and no half-written scratch file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Files.h"

class FileReplacement {
  public:
    // Creates `tmpName` empty, replacing any file of that name; raises.
    FileReplacement(std::string_view name, std::string_view tmpName);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void Write(const void* bytes, size_t count);  // raises
    // Flushes the scratch file and renames it over the file; raises.
    void Commit();

  private:
    std::string target_;
    std::string tmp_;
    DosFile file_;
    bool committed_ = false;
};
