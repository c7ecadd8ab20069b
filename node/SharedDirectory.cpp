// The door's answer to the file system of its game directory. Nodes on
// several hosts are safe only where the locks are cluster-wide and a node
// under the lock sees every write made elsewhere; the door cannot test
// that itself, so it refuses what is known never to have it and points
// the sysop to the setup that was tested for the rest.
#include "node/SharedDirectory.h"

#include <cstdlib>
#include <string>

#include "os/SharedLockChecks.h"

std::string ParseSharedLockWait(const char* value, int& seconds) {
    seconds = kSharedLockWaitDefaultSeconds;
    if (value == nullptr || *value == '\0')
        return {};
    long number = 0;
    const char* at = value;
    for (; *at >= '0' && *at <= '9' && number <= kSharedLockWaitMaxSeconds; ++at)
        number = number * 10 + (*at - '0');
    if (*at != '\0' || number < 1 || number > kSharedLockWaitMaxSeconds)
        return std::string(kSharedLockWaitSetting) + "=" + value +
               ": not a wait: use whole seconds from 1 to " +
               std::to_string(kSharedLockWaitMaxSeconds);
    seconds = static_cast<int>(number);
    return {};
}

SharedDirectoryVerdict JudgeSharedDirectory(const FileSystemInfo& fs, SharedUse use,
                                            const char* settingValue) {
    SharedDirectoryVerdict verdict;
    verdict.checkLocks = fs.kind != FileSystemKind::Local;
    verdict.logLine = "game directory on " + fs.type;
    switch (fs.kind) {
        case FileSystemKind::Local:
            verdict.logLine += " (local)";
            break;
        case FileSystemKind::Network:
            verdict.logLine += " (network or cluster)";
            break;
        case FileSystemKind::NoSharedLocks:
            verdict.logLine += " (its locks do not reach other hosts)";
            break;
        case FileSystemKind::Unknown:
            break;
    }
    const std::string setting = kSharedFsSetting;
    if (use == SharedUse::OneHost)
        verdict.logLine += ", " + setting + "=one-host";
    else if (use == SharedUse::SeveralHosts)
        verdict.logLine += ", " + setting + "=several-hosts";

    if (fs.kind == FileSystemKind::NoSharedLocks && use != SharedUse::OneHost) {
        verdict.refusal = "game directory on " + fs.type +
                          ": its locks do not reach other hosts, so nodes there would lose "
                          "updates; set " +
                          setting + "=one-host if no other host runs nodes on it";
        return verdict;
    }
    if (use == SharedUse::Unknown) {
        const std::string given = settingValue != nullptr ? settingValue : "";
        verdict.warning =
            "Warning: " + setting + "=" + given + " is not understood (one-host or several-hosts)";
    }
    if (fs.kind == FileSystemKind::Network && use != SharedUse::OneHost &&
        use != SharedUse::SeveralHosts) {
        if (!verdict.warning.empty())
            verdict.warning += "; ";
        else
            verdict.warning = "Warning: ";
        verdict.warning += "the game directory is on " + fs.type +
                           ", a network or cluster file system: nodes on several hosts need "
                           "the setup in " +
                           std::string(kSeveralHostsSection) + " (then set " + setting +
                           "=several-hosts; " + setting + "=one-host if only this host uses it)";
    }
    return verdict;
}

SharedDirectoryVerdict JudgeGameDirectory(const char* value) {
    return JudgeSharedDirectory(FileSystemOf("."), SharedUseOf(value), value);
}
