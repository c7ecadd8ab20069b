// Who holds a lock on a file: the kernel's table of locks (/proc/locks)
// names the pid of each flock() and POSIX lock with the file's device and
// inode. Serial programs lock the device they opened this way, so a port
// held elsewhere can be told by the pid that holds it.
#pragma once

#include <sys/types.h>

#include <string_view>

// The pid of a flock() or POSIX lock on (device, inode) in a text of the
// /proc/locks form; 0 when none (open-file-description locks show no pid).
pid_t LockHolderIn(std::string_view procLocks, dev_t device, ino_t inode);
// The same for the open file `fd`, from this machine's /proc/locks, with
// this process itself left out.
pid_t LockHolderOf(int fd);
