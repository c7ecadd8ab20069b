// What the door does about the file system of its game directory: a type
// whose locks never reach another host is refused unless the sysop says
// only this host uses the directory; a network or cluster type gets one
// warning unless the sysop says how it is shared. The texts of both.
#pragma once

#include <string>

#include "os/FileSystemType.h"

// The run-time error of a refused directory (ENOLCK: no locks that serve).
inline constexpr int kErrorNoSharedLocks = 37;

struct SharedDirectoryVerdict {
    std::string logLine;  // for the call log and the debug log, always
    std::string refusal;  // the cause of the run-time error, "" to run
    std::string warning;  // one line for the console and the call log, or ""
    // Whether a lock may be taken away behind its holder's back here (any
    // file system not known to be local), so that locks check that they
    // are still held before each write (FileLock.h).
    bool checkLocks = false;
};

SharedDirectoryVerdict JudgeSharedDirectory(const FileSystemInfo& fs, SharedUse use,
                                            const char* settingValue);

// The lock wait on a network or cluster file system, ZEVUR_SHARED_LOCK_WAIT:
// whole seconds, 1 to kSharedLockWaitMaxSeconds (SharedLockChecks.h); unset
// or empty gives kSharedLockWaitDefaultSeconds. `seconds` gets the wait;
// the answer is "" or why the value is none.
inline constexpr const char* kSharedLockWaitSetting = "ZEVUR_SHARED_LOCK_WAIT";
std::string ParseSharedLockWait(const char* value, int& seconds);

// The verdict on the current directory with the sysop's ZEVUR_SHARED_FS.
// `value`: ZEVUR_SHARED_FS (null when unset).
SharedDirectoryVerdict JudgeGameDirectory(const char* value);
