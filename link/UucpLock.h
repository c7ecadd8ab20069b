// The UUCP lock file of a serial device, as Debian's serial programs keep
// them: LCK..<device name> in /run/lock (or the directory in
// ZEVUR_UUCP_LOCK_DIR), holding the owner's pid as ten characters and a
// newline. A lock whose pid is no running process is stale and removed.
#pragma once

#include <sys/types.h>

#include <string>

enum class UucpLockResult {
    Taken,   // the lock is ours now
    HeldBy,  // a running process holds it: `holder`
    Failed,  // it could not be made: `error`
};

struct UucpLockOutcome {
    UucpLockResult result = UucpLockResult::Failed;
    pid_t holder = 0;
    int error = 0;
    std::string path;  // the lock file
    // The file a failure is about: the lock file, or the scratch file
    // LTMP.<pid> it is made from.
    std::string failedAt;
};

// Where UUCP locks go unless ZEVUR_UUCP_LOCK_DIR says otherwise.
inline constexpr const char* kDefaultUucpLockDir = "/run/lock";
// The lock directory for the value of ZEVUR_UUCP_LOCK_DIR (null when
// unset): that directory when set and not empty, else kDefaultUucpLockDir.
std::string UucpLockDirectoryFor(const char* setting);
// "LCK..ttyUSB0" for /dev/ttyUSB0 and for any link to it: the last part of
// the device's real path.
std::string UucpLockName(const std::string& devicePath);
// Takes the lock of `devicePath` in `directory` for this process.
UucpLockOutcome UucpLockTake(const std::string& directory, const std::string& devicePath);
// Removes the lock file when it still holds this process's pid.
void UucpLockRelease(const std::string& lockPath);
// The pid a lock file holds (either form: ten characters, or the old
// binary int); 0 when it holds none.
pid_t UucpLockHolder(const std::string& lockPath);
