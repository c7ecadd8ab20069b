// The holder records of the shared lock's file on a file system where a lock
// can be taken away behind its holder's back: every holder appends one, so
// that a holder who came while this one was cut off leaves a trace that
// this one finds (a stamp of the file's times would be overwritten by this
// holder's own).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One record: the holder's number in turn (the previous record's plus one)
// and a random tag of this holder, 8 bytes each, little-endian.
inline constexpr size_t kHolderRecordSize = 16;
// A holder that finds this many records after its own append rewrites the
// file to its own record alone, so that the file stays small.
inline constexpr size_t kHolderRecordsKept = 64;

// The file's whole content, read through a description of its own opened
// on the locked file `fd` (a cluster client drops its cached pages at every
// open, so this is the server's content): 0, or the errno of the failure.
int ReadHolderRecords(int fd, std::string& records);

// This holder's record after `records`, the content found before the lock
// was taken: the number in turn one past the last whole record's.
std::string NextHolderRecord(std::string_view records);

// Appends `record` to the locked file `fd` through a description of its
// own that appends: 0 or the errno.
int AppendHolderRecord(int fd, std::string_view record);

// Makes `record` the file's only content: 0 or the errno.
int RewriteHolderRecords(int fd, std::string_view record);
