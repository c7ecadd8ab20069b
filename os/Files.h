// Files as the program sees them: operations that raise a run-time error on
// failure (2 not found, 100 read past the end, 106 bad number, otherwise the
// system's errno), a DOS-style directory search with wildcards and a
// case-insensitive match, writes that land whole or not at all, and atomic
// replacement through a scratch file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/RuntimeError.h"

// DOS attribute bits as the directory search reports them.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kAttrAnyEntry = 0x3F;

struct DirEntry {
    std::string name;  // as it stands in the directory
    uint8_t attr;
    int64_t size;
};

// Entries of the current directory whose names match the pattern ('*' and
// '?', case-insensitive) and whose attributes fit the mask (a directory needs
// kAttrDirectory in the mask). A directory that cannot be read raises its
// errno: "no such file" is only ever the answer of a search that was made.
std::vector<DirEntry> FindFiles(std::string_view pattern, uint8_t attrMask);

// Whether FindFiles(pattern, attrMask) holds an entry other than a plain
// directory (attribute exactly kAttrDirectory, which counts as no file): the
// same answer, raising the same errors, without a stat of a match that the
// directory's scan already names as a regular file.
bool AnyFileMatches(std::string_view pattern, uint8_t attrMask);

// Whether `name` is one name of the current directory as it stands: not
// empty, no separator, no wildcard (what may be opened without a search).
bool IsPlainName(std::string_view name);

// The current directory's absolute path, for messages ("." when the system
// cannot tell it).
std::string CurrentDirectoryName();

// The name under which a file of the current directory is found: the name
// itself when it exists, else an entry that matches it ignoring case, else the
// name itself (for creating it). Names are the system's own, upper case. A
// lookup that cannot be made raises its errno.
std::string ResolveFileName(std::string_view name);

// One look at the current directory: whether another user may put names in
// it (others may write it, or a group the door's user is not in), and whose
// it is. There a name may be a trap (a link or a second hard link to a file
// of the door's user), so such names are taken only as the kernel's
// protected_symlinks rule would take them, whatever the kernel's own
// setting. Every open looks at the directory again unless it is handed a
// look: a run of opens a few milliseconds apart (the reads that start a
// call) takes one and hands it to each.
struct DirectoryLook {
    bool othersMayWrite = false;
    uid_t owner = 0;
};
DirectoryLook LookAtCurrentDirectory();

enum class OpenMode { Read, ReadWrite };

// One open file. Every name lies in the current directory: a name holding '/'
// or '\' is "file not found". Move-only; the destructor closes without
// raising (used while unwinding).
//
// Open follows a symbolic link (a sysop may keep a data file elsewhere on
// purpose); nothing is ever created through one: OpenOrCreate and Create
// raise ELOOP when the name is a link. Every open is made without waiting,
// and what is no regular file (a FIFO, a device) raises EACCES naming what it
// is. In a directory other users may write (or a group the door's user is
// not in), a link is followed only when the door's user or the directory's
// owner made it, and a file with a second hard link is not taken: EACCES.
class DosFile {
  public:
    static DosFile Open(std::string_view name, OpenMode mode);
    static DosFile Open(std::string_view name, OpenMode mode, const DirectoryLook& here);
    // FileExists(name) (FilesByName.h) and then Open, or nothing where no
    // file is there. Where no other user may put names, a name as written
    // that opens as a regular file answers both, with one look at it.
    static std::optional<DosFile> OpenIfExists(std::string_view name, OpenMode mode,
                                               const DirectoryLook& here);
    // Read-write; an absent file is created empty. Never truncates.
    static DosFile OpenOrCreate(std::string_view name);
    // The same for a file the door appends its own lines to (a log): only a
    // regular file of the door's user is taken (EPERM otherwise), so that no
    // other user can put a file of his in its place.
    static DosFile OpenOrCreateOwn(std::string_view name);
    // A new, empty file: whatever has the name is removed first (a link
    // itself, never what it points to), then the file is made exclusively.
    static DosFile Create(std::string_view name);
    DosFile() = default;
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    ~DosFile();

    void Read(void* buffer, size_t count);        // short read raises 100
    size_t ReadSome(void* buffer, size_t count);  // up to count; 0 at the end
    // All or nothing: a write that fails part-way puts back the bytes and the
    // length the file had, then raises.
    void Write(const void* buffer, size_t count);
    void Seek(int64_t position);
    int64_t Position() const;
    int64_t Size() const;
    // The length the open's own look at the file saw (Open only; -1 for the
    // others): a check made right after the open needs no second look.
    int64_t SizeWhenOpened() const { return sizeWhenOpened_; }
    void Sync();                    // data reaches the disk before this returns
    void Truncate(int64_t length);  // raises
    void Close();                   // raises on failure
    bool IsOpen() const { return fd_ >= 0; }
    // The name it was opened under, for the cause of a failure found by its
    // caller.
    const std::string& Name() const { return name_; }
    int Descriptor() const { return fd_; }

  private:
    friend std::string ReadWholeFile(std::string_view name, const DirectoryLook& here);
    DosFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    // ReadSome, but a short read that brings the bytes read to `knownEnd`
    // ends it (count itself: the plain ReadSome).
    size_t ReadSomeEndingAt(void* buffer, size_t count, size_t knownEnd);
    [[noreturn]] void Fail(std::string_view operation, int code) const;
    int fd_ = -1;
    std::string name_;  // as opened, for the cause of a failure
    int64_t sizeWhenOpened_ = -1;
};

void EraseFile(std::string_view name);                        // raises
void RenameFile(std::string_view from, std::string_view to);  // replaces `to`; raises

// Writes `bytes` to a fresh `tmpName` (made as DosFile::Create makes it, with
// the owner, group and permissions of the file it replaces) completely,
// flushes it to disk and renames it over `name` in one step, so that a crash
// leaves the old file or the new one. When `name` is a link, the link is
// replaced. With `likeFile`, the new file takes owner, group and permissions
// from that file instead (a backup that is to be like its original, whatever
// held its name before). An owner or group that the door's user may not give
// is left as the system makes it, and the call log says so once per file.
void ReplaceFile(std::string_view name, std::string_view tmpName, std::string_view bytes,
                 std::string_view likeFile = {});

// The same replacement for contents written as they come: the scratch file
// is made at construction, takes every Write, and is flushed and renamed over
// `name` by Commit. Destroyed without Commit (a failure on the way), it
// removes the scratch file and leaves the old file as it was.
class FileReplacement {
  public:
    FileReplacement(std::string_view name, std::string_view tmpName,
                    std::string_view likeFile = {});
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void Write(const void* bytes, size_t count);  // raises
    // Flushes the scratch file to disk and closes it, so that what must
    // stand with the replacement (another file's append) can be done last,
    // right before the rename. Commit does it when it was not done.
    void Flush();   // raises
    void Commit();  // raises
    // Commit without the directory's flush, which is left to the caller
    // (FlushGameDirectory): the name now replaced.
    std::string CommitLeavingDirectory();  // raises

  private:
    std::string target_;
    std::string tmp_;
    DosFile file_;
    bool flushed_ = false;
    bool committed_ = false;
};

// Flushes the current directory after `replaced` was renamed into place, so
// that the rename reaches the disk. When it does not, the change stands all
// the same (other nodes see it already) and the call goes on, but a warning
// (call log, TakeFileWarnings) tells the sysop that a power loss may undo it.
void FlushGameDirectory(const std::string& replaced);

// The warnings of file operations that went on although a step failed (a
// replacement whose directory could not be flushed to the disk), since the
// last call; each is in the call log already. The program's end shows them
// on the console.
std::vector<std::string> TakeFileWarnings();

// Whole file as bytes; raises like DosFile::Open and Read.
std::string ReadWholeFile(std::string_view name,
                          const DirectoryLook& here = LookAtCurrentDirectory());
