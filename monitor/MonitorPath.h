// Where the monitor sockets live and who may reach them. Every running door
// offers its console on a socket named for its game directory (the device and
// inode of the directory, hashed) and its node, in a directory that only the
// door's user can enter:
//
//   ZEVUR_MONITOR_DIR, when set;
//   else $XDG_RUNTIME_DIR/zevur, when XDG_RUNTIME_DIR is an absolute path;
//   else /tmp/zevur-<uid>.
//
// The door creates the directory (mode 0700) when it is missing, and uses it
// only when it is a real directory (not a link), owned by the door's user and
// closed to group and others. ZEVUR_MONITOR=none offers no socket at all.
// The shipped service units set ZEVUR_MONITOR_DIR to a directory of their
// own under /run (their /tmp is private), which zevur-monitor looks into
// too.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The socket directory for these settings (null or empty = unset).
std::string MonitorSocketDir(const char* monitorDir, const char* xdgRuntimeDir, uid_t uid);
// The socket directory the shipped service units name (made at boot by the
// package's tmpfiles.d entry; the build sets it, ZEVUR_RUN_DIR).
std::string UnitMonitorDir();
// The directories zevur-monitor looks into, in order: ZEVUR_MONITOR_DIR
// alone when set; else the user's own (MonitorSocketDir), then the units'
// directory when it is there and `uid`'s (`unitDirOwner`) or `uid` is root,
// and for root the own directory of the game directory's owner.
std::vector<std::string> MonitorSearchDirs(const char* monitorDir, const char* xdgRuntimeDir,
                                           uid_t uid, std::optional<uid_t> unitDirOwner,
                                           uid_t gameDirOwner);
// Whether ZEVUR_MONITOR turns the sockets off.
bool MonitorDisabled(const char* monitorSetting);

// Checks the directory, creating it first when `create` is set and it is
// missing. Empty when it is fit for sockets, else what is wrong with it: a
// link, no directory, another user's (root may use one of another user to
// watch his doors, when `create` is not set), open to anybody else.
std::string PrepareMonitorDir(const std::string& dir, bool create);
// The same check, keeping the descriptor of the directory checked (-1 and
// `why` when unfit), so that the sockets are made in it and in nothing that
// took its name since.
int OpenMonitorDir(const std::string& dir, bool create, std::string& why);
// A path that reaches `name` in the directory open as `dirFd` without a
// second lookup of the directory's own name (for bind and connect, which
// take no directory descriptor).
std::string PathInOpenDir(int dirFd, std::string_view name);

// The key of a game directory: 16 hex digits from its device and inode.
std::string GameDirKey(uint64_t device, uint64_t inode);
// The key of the directory at `path`; nullopt (and errno) when it cannot be
// looked at.
std::optional<std::string> GameDirKeyOf(const std::string& path);

// "<key>-<node>.sock", and back (nullopt for a name of another shape or key).
std::string MonitorSocketName(std::string_view key, int node);
std::optional<int> NodeOfMonitorSocketName(std::string_view name, std::string_view key);

// Whether a peer with user id `peer` may use the console of a door that runs
// as `self`: the same user, or root.
bool MonitorPeerAllowed(uid_t peer, uid_t self);
// Whether a monitor run as `self` takes the door `peer` whose socket lies in
// a directory of `dirOwner`: its own or root's doors, and for root the doors
// of the directory's owner (his directory, closed to everybody else).
bool MonitorDoorAllowed(uid_t peer, uid_t self, uid_t dirOwner);
