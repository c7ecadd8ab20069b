// Streamed replacement of a file through a scratch file renamed over it.
#include "platform/FileReplacement.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool HoldsSeparator(std::string_view name) {
    return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

std::string LocalName(std::string_view name) {
    if (HoldsSeparator(name))
        RaiseRuntimeError(kErrorFileNotFound);
    return ResolveFileName(name);
}

}  // namespace

FileReplacement::FileReplacement(std::string_view name, std::string_view tmpName)
    : target_(LocalName(name)), tmp_(LocalName(tmpName)) {
    file_ = DosFile::Create(tmp_);
}

FileReplacement::~FileReplacement() {
    if (!committed_) {
        if (file_.IsOpen())
            file_ = DosFile();  // closed without raising
        unlink(tmp_.c_str());   // a half-written file must not stay behind
    }
}

void FileReplacement::Write(const void* bytes, size_t count) {
    file_.Write(bytes, count);
}

void FileReplacement::Commit() {
    file_.Sync();
    file_.Close();
    if (rename(tmp_.c_str(), target_.c_str()) != 0) {
        int code = errno;
        RaiseRuntimeError(code != 0 ? code : EIO);  // the destructor removes the scratch file
    }
    committed_ = true;
    // The rename itself reaches the disk with the directory.
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}
