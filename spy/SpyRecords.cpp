// ZEVUR.DAT, the spy records shared by all nodes: the caller's own spy, the
// rewrite pass and the entry pass (the record itself is spy/SpyRecord.cpp's).
//
// Nodes run at the same time on the same file, so every read-modify-write
// holds the shared lock for that one operation and never while the caller is
// being waited for. The entry pass and the look for the caller's spy read
// without it: a rewrite is renamed into place whole, and the only in-place
// writes are a player's own record and appends. The entry pass decides on
// what it read, and takes the lock only when it has something to write; it
// then checks that the file is still the version it decided on (its stamp,
// then its bytes, read again while the new file is written) and decides
// again when not: three times, and then once more with the lock held
// throughout, so that a pass always ends. A rewrite streams the file through ZEVUR.TMP in large
// reads and writes, flushes it and renames it over ZEVUR.DAT, so a crash
// leaves the old records or the new ones, and the records in memory are one
// chunk's whatever the file's size. A pass that changes no record writes
// nothing: the file would come out byte for byte the same.
#include "spy/SpyRecords.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/Map.h"
#include "os/FailureText.h"
#include "os/FileLock.h"
#include "os/FileStamp.h"
#include "os/Files.h"
#include "os/FilesByName.h"
#include "os/FlushAfterRelease.h"
#include "os/Random.h"
#include "spy/Game.h"
#include "text/LittleEndian.h"

namespace {

constexpr uint8_t kDropped = 255;
// Records per read and per write of a pass: 64 KiB of them at most.
constexpr size_t kChunkRecords = 65536 / kSpyRecordSize;
constexpr size_t kChunkBytes = kChunkRecords * kSpyRecordSize;

std::string_view AsBytes(const std::array<uint8_t, kSpyRecordSize>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The menu's first FindMySpy answers from what the entry pass left while the
// file is still exactly that one; our own writes forget it.
using KnownSpy = SpyFileMemo::KnownSpy;

// An open ZEVUR.DAT and the number of its records; raises 100 on a length
// that is not a multiple of 21. The caller holds the lock.
struct SpyFileReader {
    DosFile file;
    int64_t records = 0;
};

// Run-time error 100 for a ZEVUR.DAT of `size` bytes, no multiple of 21.
[[noreturn]] void RaiseTornSpyFile(const DosFile& file, int64_t size) {
    RaiseRuntimeError(kErrorReadPastEnd,
                      DescribeFailure("read", file.Name(), kErrorReadPastEnd) + " (" +
                          std::to_string(size) + " bytes end in a torn record of " +
                          std::to_string(size % static_cast<int64_t>(kSpyRecordSize)) + " bytes)");
}

SpyFileReader OpenSpyFileLocked() {
    SpyFileReader reader{DosFile::Open(kSpyFileName, OpenMode::Read), 0};
    const int64_t size = reader.file.Size();
    if (size % static_cast<int64_t>(kSpyRecordSize) != 0)
        RaiseTornSpyFile(reader.file, size);
    reader.records = size / static_cast<int64_t>(kSpyRecordSize);
    return reader;
}

// Reads the next chunk (at most kChunkRecords records) into `chunk`; the
// number of records read, 0 at the end.
size_t ReadChunk(SpyFileReader& reader, int64_t done, std::vector<uint8_t>& chunk) {
    const auto count = static_cast<size_t>(std::min<int64_t>(reader.records - done, kChunkRecords));
    if (count > 0)
        reader.file.Read(chunk.data(), count * kSpyRecordSize);
    return count;
}

// Copies the first `bytes` bytes of the open file into the replacement, then
// puts the read position back.
void CopyFront(DosFile& file, int64_t bytes, FileReplacement& out) {
    const int64_t resume = file.Position();
    file.Seek(0);
    std::vector<uint8_t> piece(kChunkBytes);
    for (int64_t left = bytes; left > 0;) {
        const auto n = static_cast<size_t>(std::min<int64_t>(left, kChunkBytes));
        file.Read(piece.data(), n);
        out.Write(piece.data(), n);
        left -= static_cast<int64_t>(n);
    }
    file.Seek(resume);
}

// Examines and may change one record; true keeps it through this pass even
// when its Owner is 255 (a decision about it is still to come).
using SpyRecordStep = std::function<bool(SpyRecord&)>;
using KeptRecord = std::function<void(const SpyRecord&)>;
// Runs once every record was stepped, before the new file is renamed into
// place; told whether a rename follows. What it raises leaves ZEVUR.DAT as
// it was.
using BeforeCommit = std::function<void(bool replacing)>;

// Steps the record of `bytes`: whether it is kept, and then its bytes in
// `encoded`.
bool StepRecord(const uint8_t* bytes, const SpyRecordStep& step, SpyRecord& record,
                std::array<uint8_t, kSpyRecordSize>& encoded) {
    record = DecodeSpyRecord(bytes);
    const bool hold = step(record);
    const bool keep = hold || record.Owner != kDropped;
    if (keep)
        encoded = EncodeSpyRecord(record);
    return keep;
}

// One rewrite pass, the caller holding the lock: every record in file order
// is stepped; the kept ones (Owner not 255) are seen by `kept` and written to
// ZEVUR.TMP, which replaces ZEVUR.DAT at the end. ZEVUR.TMP is only begun at
// the first record that changes or is left out; the unchanged records before
// it are copied from the file. The pass's messages are posted by
// `beforeCommit`, after ZEVUR.TMP is on the disk and before the rename, so
// the rewrite stands only with them: both flushes must come before the
// rename, under the lock. The directory's flush is left to `later`. Returns
// whether ZEVUR.DAT was replaced.
bool RewriteLocked(FlushAfterRelease& later, const SpyRecordStep& step, const KeptRecord& kept = {},
                   const BeforeCommit& beforeCommit = {}) {
    SpyFileReader reader = OpenSpyFileLocked();
    std::vector<uint8_t> chunk(kChunkBytes);
    std::string out;
    out.reserve(kChunkBytes);
    std::optional<FileReplacement> replacement;
    for (int64_t done = 0; done < reader.records;) {
        const size_t count = ReadChunk(reader, done, chunk);
        out.clear();
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* bytes = chunk.data() + i * kSpyRecordSize;
            SpyRecord record;
            std::array<uint8_t, kSpyRecordSize> encoded{};
            const bool keep = StepRecord(bytes, step, record, encoded);
            if (!replacement &&
                (!keep || std::memcmp(encoded.data(), bytes, kSpyRecordSize) != 0)) {
                replacement.emplace(ResolveFileName(kSpyFileName), kSpyTempFileName);
                CopyFront(reader.file, done * static_cast<int64_t>(kSpyRecordSize), *replacement);
                out.append(reinterpret_cast<const char*>(chunk.data()), i * kSpyRecordSize);
            }
            if (!keep)
                continue;
            if (kept)
                kept(record);
            if (replacement)
                out += AsBytes(encoded);
        }
        if (replacement)
            replacement->Write(out.data(), out.size());
        done += static_cast<int64_t>(count);
    }
    reader.file.Close();
    if (replacement)
        replacement->Flush();
    if (beforeCommit)
        beforeCommit(replacement.has_value());
    if (!replacement)
        return false;
    later.Commit(*replacement);
    return true;
}

// The offset of the first whole record of the caller's player in the open
// file, read from its start in large reads; -1 when there is none. A torn
// last record ends the search without a report. `record` gets its bytes.
int64_t FindPlayerRecord(DosFile& file, uint8_t player, uint8_t* record) {
    std::vector<uint8_t> chunk(kChunkBytes);
    int64_t at = 0;
    for (;;) {
        const size_t got = file.ReadSome(chunk.data(), chunk.size());
        const size_t whole = got / kSpyRecordSize;
        for (size_t i = 0; i < whole; ++i) {
            const uint8_t* bytes = chunk.data() + i * kSpyRecordSize;
            if (GetU8(bytes, 13) == player) {
                std::memcpy(record, bytes, kSpyRecordSize);
                return at + static_cast<int64_t>(i * kSpyRecordSize);
            }
        }
        if (got < chunk.size())
            return -1;
        at += static_cast<int64_t>(got);
    }
}

// The first record of the caller's player is overwritten in place; its flush
// is left to `later`.
bool WriteOverLocked(SpyFileMemo& memo, uint8_t player, const SpyRecord& spy,
                     FlushAfterRelease& later) {
    memo.afterEntry = KnownSpy{};
    DosFile file = DosFile::Open(kSpyFileName, OpenMode::ReadWrite);
    uint8_t old[kSpyRecordSize];
    const int64_t at = FindPlayerRecord(file, player, old);
    if (at >= 0) {
        std::array<uint8_t, kSpyRecordSize> bytes = EncodeSpyRecord(spy);
        file.Seek(at);
        file.Write(bytes.data(), bytes.size());
        // On the disk before the call goes on: a later write that reached
        // it without this one (a hire after a fire) would make a file that
        // never was, a player with two spies.
        later.Add(std::move(file));
        return true;
    }
    file.Close();
    return false;
}

// How often the entry pass decides on a version read without the lock
// before it decides with the lock held throughout.
constexpr int kOptimisticTries = 3;

// Reads without the lock are made only on a directory of this host's own
// disk or memory. On a network or cluster file system (where the locks are
// checked, FileLock.h) a write of another host is only sure to be seen
// under the lock, so every read takes it, as it always did.
bool ReadsWithoutLock() {
    return !SharedLockChecksOn();
}

// A digest of the bytes of a version, to know it again under the lock:
// eight bytes at a time, multiplied and folded (a chunk's length is a
// multiple of 21, so the last few are taken one by one).
constexpr uint64_t kDigestStart = 14695981039346656037ull;
uint64_t Digest(uint64_t digest, const uint8_t* bytes, size_t count) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        digest = (digest ^ word) * kMultiplier;
        digest ^= digest >> 29;
    }
    for (; i < count; ++i) digest = (digest ^ bytes[i]) * kMultiplier;
    return digest;
}

// The entry pass's change of one record, on its bytes: a spy whose arrival
// tick has come stands at his destination and is no longer travelling.
// Returns whether the bytes changed.
bool ArriveInPlace(int32_t tick, uint8_t* bytes) {
    const int32_t arrival = GetI32(bytes, 17);
    if (arrival > tick)
        return false;  // still travelling
    // A spy who stands where he is going keeps his bytes untouched: most
    // records of a pass are such, and are not written to at all.
    if (arrival == 0 && bytes[15] == bytes[16])
        return false;
    PutI32(bytes, 17, 0);
    PutU8(bytes, 15, GetU8(bytes, 16));
    return true;
}

// What the entry pass decided from one version of ZEVUR.DAT.
struct EntryLook {
    int64_t size = 0;
    uint64_t digest = kDigestStart;
    FileStamp stamp;  // of the file as it was opened
    // The stamp was settled when the look began (StampSettledBefore): while
    // the file keeps it, it is this version. Otherwise the look keeps a
    // digest of the bytes, to know them again.
    bool settled = false;
    bool changes = false;                      // a spy arrives or a record is left out
    std::vector<MessageStackEntry> sightings;  // for somebody only
    KnownSpy known;
    // Whether `known` holds for the file as the commit left it: not when the
    // sightings were posted on a version that may have changed since.
    bool knownHolds = true;
};

enum class LookResult { Decided, Gone, Unsettled };

// Reads the version of ZEVUR.DAT that its name leads to now, in large reads
// of its bytes, and decides the pass on it: which records change and which
// spies are noticed (the draws are made here, in file order). Without the
// lock, a file of a length that is no multiple of 21 or that reads short is
// Unsettled (an append under way); with it, those raise as every pass does.
// A file that is gone is Gone either way.
// The owner of each location number, looked up in PLANETS.KR (read once,
// at the first spy that stands on a planet) the first time it is asked for
// and kept: a location that is no planet (the Shipyards, nowhere, a stray
// number) has no owner, as an unowned planet.
class LocationOwners {
  public:
    // What Peek answers for a location not looked up yet.
    static constexpr uint16_t kUnknown = 256;
    explicit LocationOwners(PlanetTable& planets) : planets_(planets) { owners_.fill(kUnknown); }
    uint8_t Of(uint8_t location) {
        if (owners_[location] == kUnknown)
            owners_[location] = location < kPlanetCount ? planets_.Planet(location).Owner : kNobody;
        return static_cast<uint8_t>(owners_[location]);
    }
    // The owner when it was looked up already, else kUnknown; reads nothing.
    uint16_t Peek(uint8_t location) const { return owners_[location]; }

  private:
    PlanetTable& planets_;
    std::array<uint16_t, 256> owners_{};
};

// What the `count` records of one read (from `bytes`, the arrivals applied
// there) add to the look, in file order: a change, the caller's own spy, a
// sighting to post. One draw is made for each spy that stands on a planet
// the caller does not own (unowned planets and dropped records included;
// nobody is told then). Whether a spy stands, whether he is drawn for and
// what the draw comes out as change from record to record as no predictor
// can guess, so none of them is a branch.
// `slots` has room for `count` sightings; it is only the place where they are
// made before the ones for somebody join the look's.
void LookAtChunk(const GameInfoRecord& info, uint8_t* bytes, size_t count, LocationOwners& owners,
                 RandomSource& random, EntryLook& look, MessageStackEntry* slots) {
    const int32_t tick = info.CurrentTick;
    const uint8_t player = info.PlayerNumber;
    const uint8_t security = info.SecurityLevel;
    size_t found = 0;
    bool changes = false;
    for (size_t i = 0; i < count; ++i, bytes += kSpyRecordSize) {
        // Only the few fields the pass needs are read, at their offsets; the
        // codename is never decoded.
        const int32_t arrival = GetI32(bytes, 17);
        const uint8_t master = GetU8(bytes, 13);
        const uint8_t destination = GetU8(bytes, 16);  // where he stands once arrived
        const bool arriving = arrival <= tick;
        // A spy whose arrival tick has come stands at his destination and is
        // no longer travelling; one who already stood there keeps his bytes.
        if (arriving & ((arrival != 0) | (GetU8(bytes, 15) != destination))) {
            PutI32(bytes, 17, 0);
            PutU8(bytes, 15, destination);
            changes = true;
        }
        changes |= master == kDropped;
        if ((master == player) & (master != kDropped) & !look.known.has) {
            look.known.has = true;
            look.known.spy = DecodeSpyRecord(bytes);
        }
        uint16_t owner = owners.Peek(destination);
        if (arriving & (owner == LocationOwners::kUnknown))
            owner = owners.Of(destination);  // PLANETS.KR read at the first spy standing
        const bool draw = arriving & (owner != player);
        const bool seen = random.ChanceWhen(draw, NoticeOdds(security, GetU8(bytes, 14)));
        slots[found] = MessageStackEntry{static_cast<uint8_t>(owner), 0, MsgSpySighted, 0};
        found += static_cast<size_t>(seen & (owner != kNobody));
    }
    look.changes |= changes;
    look.sightings.insert(look.sightings.end(), slots, slots + found);
}

LookResult LookAtSpies(const GameInfoRecord& info, LocationOwners& owners, RandomSource& random,
                       bool locked, EntryLook& look) {
    look = EntryLook{};
    look.known.player = info.PlayerNumber;
    const int64_t lookedAt = FileClockNowNs();
    DosFile file;
    try {
        file = DosFile::Open(kSpyFileName, OpenMode::Read);
    } catch (const RuntimeError& error) {
        // Removed (it was empty) since the pass found it.
        if (error.code != kErrorFileNotFound)
            throw;
        return LookResult::Gone;
    }
    look.stamp = StampOfDescriptor(file.Descriptor());
    look.settled = StampSettledBefore(look.stamp, lookedAt);
    look.size = file.Size();
    if (look.size % static_cast<int64_t>(kSpyRecordSize) != 0) {
        if (locked)
            RaiseTornSpyFile(file, look.size);
        return LookResult::Unsettled;
    }
    std::vector<uint8_t> chunk(kChunkBytes);
    std::vector<MessageStackEntry> slots(kChunkRecords);
    for (int64_t done = 0; done < look.size;) {
        const auto want = static_cast<size_t>(std::min<int64_t>(look.size - done, kChunkBytes));
        if (locked)
            file.Read(chunk.data(), want);  // a short read raises 100
        else if (file.ReadSome(chunk.data(), want) != want)
            return LookResult::Unsettled;
        const size_t got = want;
        if (!look.settled)
            look.digest = Digest(look.digest, chunk.data(), got);
        LookAtChunk(info, chunk.data(), got / kSpyRecordSize, owners, random, look, slots.data());
        done += static_cast<int64_t>(got);
    }
    file.Close();
    return LookResult::Decided;
}

// Applies the arrivals to the `count` records of `chunk` (those from record
// `done` on) and puts the kept ones in `out`, for the replacement, which is
// begun at the first record that changes or is left out. Kept records go to
// `out` a run at a time, the arrivals made in place in the chunk.
void ArriveInChunk(int32_t tick, SpyFileReader& reader, int64_t done, std::vector<uint8_t>& chunk,
                   size_t count, std::optional<FileReplacement>& replacement, std::string& out) {
    out.clear();
    size_t runStart = 0;  // the first record of the run of kept ones not in `out` yet
    const auto flushRun = [&](size_t end) {
        if (replacement && end > runStart)
            out.append(reinterpret_cast<const char*>(chunk.data() + runStart * kSpyRecordSize),
                       (end - runStart) * kSpyRecordSize);
        runStart = end;
    };
    for (size_t i = 0; i < count; ++i) {
        uint8_t* bytes = chunk.data() + i * kSpyRecordSize;
        const bool keep = GetU8(bytes, 13) != kDropped;
        const bool changed = ArriveInPlace(tick, bytes);
        if (!replacement && (!keep || changed)) {
            replacement.emplace(ResolveFileName(kSpyFileName), kSpyTempFileName);
            CopyFront(reader.file, done * static_cast<int64_t>(kSpyRecordSize), *replacement);
        }
        if (!keep) {
            flushRun(i);
            runStart = i + 1;  // left out
        }
    }
    flushRun(count);
}

// Writes what `look` decided, the caller holding the lock, when ZEVUR.DAT is
// still the version it was decided on: the file is read again and rewritten
// through ZEVUR.TMP (begun at the first record that changes), its bytes
// compared with the look's as they stream by; the sightings are appended to
// MSGSTACK.KR before the new file is renamed into place. When the look's
// stamp was settled and the file still has it, it is the same version and
// the bytes need no comparing; a look with only sightings to post then
// posts them without reading the file again. False, with nothing written,
// when the file is another version now. The sightings posted are counted in
// `memo`; the directory's flush after a rename is left to `later`.
bool CommitEntryLocked(int32_t tick, EntryLook& look, SpyFileMemo& memo, FlushAfterRelease& later) {
    const FileStamp now = StampOf(kSpyFileName);
    if (!now.exists || now.device != look.stamp.device || now.inode != look.stamp.inode)
        return false;  // replaced by a rewrite since the look
    if (!look.changes) {
        // Only sightings to post, and ZEVUR.DAT is to stay as it is: they
        // are posted as the pass decided them on the version it read, even
        // when other nodes have appended to the file or written their own
        // records in place since (the pass then stands before their writes,
        // as if it had been made under the lock when it read). Every version
        // it can have read is one a node left: appends and in-place writes
        // are made whole under the lock, and a record read while one was
        // being written counts as its old or its new self (the pass reads
        // single bytes, and an arrival tick it cannot place is a change,
        // which is checked below).
        AppendMessagesLocked(look.sightings);
        memo.entrySightings += static_cast<int64_t>(look.sightings.size());
        look.knownHolds = look.settled && now == look.stamp;
        return true;
    }
    if (now.size != look.size)
        return false;
    const bool settled = look.settled && now == look.stamp;
    if (look.settled && !settled)
        return false;  // written in place since the look
    SpyFileReader reader = OpenSpyFileLocked();
    if (reader.records * static_cast<int64_t>(kSpyRecordSize) != look.size)
        return false;
    std::vector<uint8_t> chunk(kChunkBytes);
    std::string out;
    out.reserve(kChunkBytes);
    std::optional<FileReplacement> replacement;
    uint64_t digest = kDigestStart;
    for (int64_t done = 0; done < reader.records;) {
        const size_t count = ReadChunk(reader, done, chunk);
        if (!settled)
            digest = Digest(digest, chunk.data(), count * kSpyRecordSize);
        ArriveInChunk(tick, reader, done, chunk, count, replacement, out);
        if (replacement)
            replacement->Write(out.data(), out.size());
        done += static_cast<int64_t>(count);
    }
    reader.file.Close();
    if (!settled && digest != look.digest)
        return false;  // the scratch file goes with `replacement`
    if (replacement)
        replacement->Flush();
    // Every sighting in one append, on the disk before the arrivals stand:
    // the scratch file's flush and the stack's come before the rename, so
    // they are made under the lock.
    AppendMessagesLocked(look.sightings, replacement.has_value());
    if (replacement)
        later.Commit(*replacement);
    memo.entrySightings += static_cast<int64_t>(look.sightings.size());
    return true;
}

}  // namespace

uint8_t NoticeOdds(uint8_t securityLevel, uint8_t skill) {
    int16_t p = static_cast<int16_t>(3 * securityLevel - skill);
    if (p < 10)
        p = 10;
    return static_cast<uint8_t>(p);
}

bool FindMySpy(Game& game) {
    game.hasSpy = false;
    const KnownSpy known = std::exchange(game.spyFile.afterEntry, KnownSpy{});
    // A look without the lock: every version of the file is whole, and only
    // this caller writes his own record in place. Where other hosts may
    // write, only the lock makes their writes seen.
    std::optional<FileLock> lock;
    if (!ReadsWithoutLock())
        lock.emplace(kSharedLockName);
    if (!FileExists(kSpyFileName))
        return false;
    if (known.valid && known.player == game.info.PlayerNumber &&
        StampOf(kSpyFileName) == known.stamp) {
        // Still the file the entry pass saw: its answer holds.
        if (known.has) {
            game.mySpy = known.spy;
            game.hasSpy = true;
        }
        return game.hasSpy;
    }
    DosFile file;
    try {
        file = DosFile::Open(kSpyFileName, OpenMode::Read);
    } catch (const RuntimeError& error) {
        if (error.code != kErrorFileNotFound)
            throw;
        return false;  // removed (empty) since the look above
    }
    uint8_t record[kSpyRecordSize];
    if (FindPlayerRecord(file, game.info.PlayerNumber, record) >= 0) {
        game.mySpy = DecodeSpyRecord(record);
        game.hasSpy = true;
    }
    file.Close();
    return game.hasSpy;
}

namespace {

// SaveMySpy's writes, the caller holding the lock; their flushes are left to
// `later`.
void StoreMySpy(Game& game, FlushAfterRelease& later) {
    game.spyFile.afterEntry = KnownSpy{};
    std::array<uint8_t, kSpyRecordSize> bytes = EncodeSpyRecord(game.mySpy);
    if (!FileExists(kSpyFileName)) {
        // A new file appears whole or not at all.
        FileReplacement replacement(ResolveFileName(kSpyFileName), kSpyTempFileName);
        replacement.Write(bytes.data(), bytes.size());
        later.Commit(replacement);
        return;
    }
    if (game.hasSpy) {
        WriteOverLocked(game.spyFile, game.info.PlayerNumber, game.mySpy, later);
        return;
    }
    // Appended behind the last whole record, so a torn tail is overwritten.
    DosFile file = DosFile::Open(kSpyFileName, OpenMode::ReadWrite);
    int64_t end =
        file.Size() / static_cast<int64_t>(kSpyRecordSize) * static_cast<int64_t>(kSpyRecordSize);
    file.Seek(end);
    file.Write(bytes.data(), bytes.size());
    // The hire stands on the disk before the caller pays for it (the game
    // info that takes his money is flushed at the end of the call).
    later.Add(std::move(file));
}

}  // namespace

void SaveMySpy(Game& game) {
    ChangeUnderSharedLock([&](FlushAfterRelease& later) { StoreMySpy(game, later); });
}

std::vector<SpyRecord> ReadSpySnapshot(const SpyRecordFilter& keep) {
    std::vector<SpyRecord> records;
    FileLock lock(kSharedLockName);
    if (!FileExists(kSpyFileName))
        return records;
    SpyFileReader reader = OpenSpyFileLocked();
    std::vector<uint8_t> chunk(kChunkBytes);
    for (int64_t done = 0; done < reader.records;) {
        const size_t count = ReadChunk(reader, done, chunk);
        for (size_t i = 0; i < count; ++i) {
            SpyRecord record = DecodeSpyRecord(chunk.data() + i * kSpyRecordSize);
            if (!keep || keep(record))
                records.push_back(std::move(record));
        }
        done += static_cast<int64_t>(count);
    }
    reader.file.Close();
    return records;
}

std::vector<bool> ApplySpyDecisions(SpyFileMemo& memo, const std::vector<SpyRecord>& snapshot,
                                    const std::vector<SpyRecord>& wanted,
                                    const std::vector<MessageStackEntry>& posts,
                                    const std::vector<bool>& held) {
    return ChangeUnderSharedLock([&](FlushAfterRelease& later) {
        std::vector<bool> applied(snapshot.size(), false);
        memo.afterEntry = KnownSpy{};
        if (!FileExists(kSpyFileName))
            return applied;
        // Passes keep the order of the records they keep, so the records still
        // unchanged appear in snapshot order: each record now in the file is
        // matched to the first snapshot record of the same bytes behind the last
        // match, looked up by its bytes.
        std::map<std::array<uint8_t, kSpyRecordSize>, std::vector<size_t>> byBytes;
        for (size_t i = 0; i < snapshot.size(); ++i) byBytes[snapshot[i].raw].push_back(i);
        size_t next = 0;
        RewriteLocked(
            later,
            [&](SpyRecord& record) {
                auto same = byBytes.find(record.raw);
                if (same == byBytes.end())
                    return false;
                const std::vector<size_t>& at = same->second;
                auto match = std::lower_bound(at.begin(), at.end(), next);
                if (match == at.end())
                    return false;
                record = wanted[*match];
                applied[*match] = true;
                next = *match + 1;
                return *match < held.size() && held[*match];
            },
            {},
            [&](bool replacing) {
                // The news of the decisions that took effect, in snapshot order.
                std::vector<MessageStackEntry> news;
                for (size_t i = 0; i < posts.size() && i < applied.size(); ++i)
                    if (applied[i])
                        news.push_back(posts[i]);
                AppendMessagesLocked(news, replacing);
            });
        return applied;
    });
}

bool WriteOverPlayerSpyRecord(SpyFileMemo& memo, uint8_t player, const SpyRecord& spy) {
    return ChangeUnderSharedLock(
        [&](FlushAfterRelease& later) { return WriteOverLocked(memo, player, spy, later); });
}

namespace {

enum class EntryTry { Done, Again };

// One try of the entry pass: with the lock from the start once the tries
// without it are used up. Again when it must decide once more (the file
// changed meanwhile, or was not read whole). What it left for the caller's
// player goes to `memo`.
EntryTry TryEntryPass(const GameInfoRecord& info, int attempt, LocationOwners& owners,
                      RandomSource& random, SpyFileMemo& memo, const EntryPassHook& onDecided) {
    const bool locked = attempt > kOptimisticTries || !ReadsWithoutLock();
    std::optional<FileLock> lock;
    if (locked)
        lock.emplace(kSharedLockName);
    EntryLook look;
    const LookResult result = LookAtSpies(info, owners, random, locked, look);
    if (result == LookResult::Gone && !FileExists(kSpyFileName))
        return EntryTry::Done;  // removed meanwhile: no spies
    if (result != LookResult::Decided)
        return EntryTry::Again;
    if (onDecided && !locked)
        onDecided(attempt);
    if (look.size == 0) {
        // An empty file is removed, unless a spy came in meanwhile.
        if (!lock)
            lock.emplace(kSharedLockName);
        if (FileSizeTotal(kSpyFileName) <= 0) {
            DeleteFileIfExists(kSpyFileName);
            return EntryTry::Done;
        }
        return EntryTry::Again;
    }
    if (!look.changes && look.sightings.empty()) {
        // Nothing to write, nothing locked: the file as it was read.
        look.known.stamp = look.stamp;
        look.known.valid = true;
        memo.afterEntry = look.known;
        return EntryTry::Done;
    }
    if (!lock)
        lock.emplace(kSharedLockName);
    FlushAfterRelease later;
    if (!CommitEntryLocked(info.CurrentTick, look, memo, later))
        return EntryTry::Again;  // another version now: decide again
    look.known.stamp = StampOf(kSpyFileName);
    look.known.valid = look.knownHolds;
    memo.afterEntry = look.known;
    lock.reset();
    later.Run();
    return EntryTry::Done;
}

}  // namespace

void UpdateSpiesOnEntry(SpyFileMemo& memo, const GameInfoRecord& info, RandomSource& random,
                        const EntryPassHook& onDecided) {
    PlanetTable planets;  // read once, when the first spy stands on a planet
    UpdateSpiesOnEntry(memo, info, planets, random, onDecided);
}

void UpdateSpiesOnEntry(SpyFileMemo& memo, const GameInfoRecord& info, PlanetTable& planets,
                        RandomSource& random, const EntryPassHook& onDecided) {
    memo.afterEntry = KnownSpy{};
    // No file: the pass has nothing to do and takes no lock.
    if (ReadsWithoutLock() && !FileExists(kSpyFileName))
        return;
    LocationOwners owners(planets);
    // Every try draws what one pass over the version it decides on draws.
    const uint32_t seed = random.Seed();
    for (int attempt = 1;; ++attempt) {
        random.SetSeed(seed);
        if (TryEntryPass(info, attempt, owners, random, memo, onDecided) == EntryTry::Done)
            return;
    }
}
