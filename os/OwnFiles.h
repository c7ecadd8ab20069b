// Files the door makes: private to the door's user (0600), or, where the
// directory they are made in is writable by its group (a game directory a
// sysop shares between the users of several nodes), 0660 and that
// directory's group. Another user who can only read the directory can then
// not even open them, so no read lock of his can stop a call.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// The mode a file made in `dir` gets: 0600, or 0660 when `dir` is writable
// by its group. Looked up once per directory and process (a directory that
// cannot be looked at counts as private).
mode_t OwnFileModeIn(const std::string& dir);
// Takes `st`, a stat of the directory `dir` just made elsewhere, as that one
// look, when no file was made there yet: the first file made there then
// needs no look of its own.
void NoteDirectoryLook(const std::string& dir, const struct stat& st);

// The directory part of `path`: "." for a bare name, "/" for "/name".
std::string DirectoryOfPath(const std::string& path);

// open(2) of `path` with `flags` (close-on-exec and no controlling terminal
// added), retried when interrupted. With O_CREAT, a file this call makes gets
// OwnFileModeIn(its directory) and, when shared, the directory's group; a
// file that was there keeps its mode. -1 with errno on failure. A link at the
// name is followed unless the flags hold O_NOFOLLOW.
int OpenMakingOwnFile(const std::string& path, int flags);
