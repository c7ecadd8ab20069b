// ZEVUR.DAT, the spy records shared by all nodes: the 21-byte record, the
// caller's own spy, the rewrite pass and the entry pass.
//
// Nodes run at the same time on the same file, so every read-modify-write
// holds the shared lock for that one operation and never while the caller is
// being waited for. A rewrite builds the whole new file in ZEVUR.TMP, flushes
// it and renames it over ZEVUR.DAT, so a crash leaves the old records or the
// new ones. Messages that a pass wants to post are collected and posted after
// the lock is released, since posting takes the same lock.
#include "spy/SpyRecords.h"

#include <functional>
#include <string_view>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/Map.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "util/FilesByName.h"
#include "util/LittleEndian.h"
#include "util/Random.h"

SpyRecord MySpy;
bool HasSpy = false;

namespace {

constexpr size_t kCodenameCapacity = 12;
constexpr uint8_t kDropped = 255;

std::string_view AsBytes(const std::array<uint8_t, kSpyRecordSize>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The records of ZEVUR.DAT, read with 21-byte reads that raise 100 on a short
// one. The caller holds the lock.
std::vector<SpyRecord> ReadAllRecordsLocked() {
    std::vector<SpyRecord> records;
    DosFile file = DosFile::Open(kSpyFileName, OpenMode::Read);
    int64_t size = file.Size();
    uint8_t buffer[kSpyRecordSize];
    for (int64_t position = 0; position < size; position += kSpyRecordSize) {
        file.Read(buffer, kSpyRecordSize);
        records.push_back(DecodeSpyRecord(buffer));
    }
    file.Close();
    return records;
}

// Replaces ZEVUR.DAT with the records whose Owner is not 255, in order.
void WriteKeptRecordsLocked(const std::vector<SpyRecord>& records) {
    std::string bytes;
    bytes.reserve(records.size() * kSpyRecordSize);
    for (const SpyRecord& record : records) {
        if (record.Owner != kDropped)
            bytes += AsBytes(EncodeSpyRecord(record));
    }
    ReplaceFile(ResolveFileName(kSpyFileName), kSpyTempFileName, bytes);
}

// A rewrite pass, the shared lock held: `step` sees every record in file
// order and may change it; a record whose Owner is then 255 is left out.
// ZEVUR.TMP is written completely, flushed and renamed over ZEVUR.DAT. Raises
// 2 when ZEVUR.DAT is absent and 100 when its length is not a multiple of 21
// (ZEVUR.DAT then stays as it was).
using SpyRecordStep = std::function<void(SpyRecord&)>;

void RewriteLocked(const SpyRecordStep& step) {
    std::vector<SpyRecord> records = ReadAllRecordsLocked();
    for (SpyRecord& record : records) step(record);
    WriteKeptRecordsLocked(records);
}

// The first record of the caller's player is overwritten in place. Failed or
// short reads end the search without a report.
bool WriteOverLocked(const SpyRecord& spy) {
    DosFile file = DosFile::Open(kSpyFileName, OpenMode::ReadWrite);
    uint8_t buffer[kSpyRecordSize];
    bool found = false;
    while (file.ReadSome(buffer, kSpyRecordSize) == kSpyRecordSize) {
        if (GetU8(buffer, 13) == GameInfo.PlayerNumber) {
            std::array<uint8_t, kSpyRecordSize> bytes = EncodeSpyRecord(spy);
            file.Seek(file.Position() - static_cast<int64_t>(kSpyRecordSize));
            file.Write(bytes.data(), bytes.size());
            found = true;
            break;
        }
    }
    file.Close();
    return found;
}

}  // namespace

SpyRecord DecodeSpyRecord(const uint8_t* bytes) {
    SpyRecord spy;
    spy.Codename = GetCounted(bytes, 0, kCodenameCapacity);
    spy.Owner = GetU8(bytes, 13);
    spy.Skill = GetU8(bytes, 14);
    spy.Location = GetU8(bytes, 15);
    spy.Destination = GetU8(bytes, 16);
    spy.ArrivalTick = GetI32(bytes, 17);
    for (size_t i = 0; i < kSpyRecordSize; ++i) spy.raw[i] = bytes[i];
    return spy;
}

std::array<uint8_t, kSpyRecordSize> EncodeSpyRecord(const SpyRecord& spy) {
    std::array<uint8_t, kSpyRecordSize> bytes = spy.raw;
    uint8_t* p = bytes.data();
    // An unchanged codename keeps the bytes behind its length as they were.
    if (spy.Codename != GetCounted(p, 0, kCodenameCapacity)) {
        PutCounted(p, 0, kCodenameCapacity, spy.Codename);
    }
    PutU8(p, 13, spy.Owner);
    PutU8(p, 14, spy.Skill);
    PutU8(p, 15, spy.Location);
    PutU8(p, 16, spy.Destination);
    PutI32(p, 17, spy.ArrivalTick);
    return bytes;
}

uint8_t NoticeOdds(uint8_t securityLevel, uint8_t skill) {
    int16_t p = static_cast<int16_t>(3 * securityLevel - skill);
    if (p < 10)
        p = 10;
    return static_cast<uint8_t>(p);
}

bool FindMySpy() {
    HasSpy = false;
    FileLock lock(kSharedLockName);
    if (!FileExists(kSpyFileName))
        return false;
    DosFile file = DosFile::Open(kSpyFileName, OpenMode::Read);
    uint8_t buffer[kSpyRecordSize];
    while (file.ReadSome(buffer, kSpyRecordSize) == kSpyRecordSize) {
        if (GetU8(buffer, 13) == GameInfo.PlayerNumber) {
            MySpy = DecodeSpyRecord(buffer);
            HasSpy = true;
            break;
        }
    }
    file.Close();
    return HasSpy;
}

void SaveMySpy() {
    FileLock lock(kSharedLockName);
    std::array<uint8_t, kSpyRecordSize> bytes = EncodeSpyRecord(MySpy);
    if (!FileExists(kSpyFileName)) {
        // A new file appears whole or not at all.
        ReplaceFile(ResolveFileName(kSpyFileName), kSpyTempFileName, AsBytes(bytes));
        return;
    }
    if (HasSpy) {
        WriteOverLocked(MySpy);
        return;
    }
    // Appended behind the last whole record, so a torn tail is overwritten.
    DosFile file = DosFile::Open(kSpyFileName, OpenMode::ReadWrite);
    int64_t end =
        file.Size() / static_cast<int64_t>(kSpyRecordSize) * static_cast<int64_t>(kSpyRecordSize);
    file.Seek(end);
    file.Write(bytes.data(), bytes.size());
    file.Close();
}

std::vector<SpyRecord> ReadSpySnapshot() {
    FileLock lock(kSharedLockName);
    if (!FileExists(kSpyFileName))
        return {};
    return ReadAllRecordsLocked();
}

std::vector<bool> ApplySpyDecisions(const std::vector<SpyRecord>& snapshot,
                                    const std::vector<SpyRecord>& wanted) {
    std::vector<bool> applied(snapshot.size(), false);
    FileLock lock(kSharedLockName);
    if (!FileExists(kSpyFileName))
        return applied;
    // Passes keep the order of the records they keep, so the records still
    // unchanged appear in snapshot order: each record now in the file is
    // looked for from just behind the last match.
    size_t next = 0;
    RewriteLocked([&](SpyRecord& record) {
        for (size_t i = next; i < snapshot.size(); ++i) {
            if (snapshot[i].raw == record.raw) {
                record = wanted[i];
                applied[i] = true;
                next = i + 1;
                return;
            }
        }
    });
    return applied;
}

bool WriteOverPlayerSpyRecord(const SpyRecord& spy) {
    FileLock lock(kSharedLockName);
    return WriteOverLocked(spy);
}

void UpdateSpiesOnEntry() {
    std::vector<uint8_t> sighted;  // planet owners to be told, in pass order
    {
        FileLock lock(kSharedLockName);
        if (!FileExists(kSpyFileName) || FileSizeTotal(kSpyFileName) <= 0) {
            DeleteFileIfExists(kSpyFileName);
            return;
        }
        RewriteLocked([&](SpyRecord& record) {
            if (record.ArrivalTick > GameInfo.CurrentTick)
                return;  // still travelling
            record.ArrivalTick = 0;
            record.Location = record.Destination;
            // A location that is no planet (the Shipyards, nowhere, a stray
            // number) has no owner, as an unowned planet.
            uint8_t owner = kNobody;
            if (record.Location < kPlanetCount) {
                ReadPlanet(record.Location);
                owner = CurrentPlanet.Owner;
            }
            if (owner == GameInfo.PlayerNumber)
                return;
            // The draw is made for unowned planets too; PostMessage skips 255.
            if (Chance(NoticeOdds(GameInfo.SecurityLevel, record.Skill))) {
                sighted.push_back(owner);
            }
        });
    }
    for (uint8_t owner : sighted) PostMessage(owner, 0, MsgSpySighted, 0);
}

void ResetSpyRecordsForTests() {
    MySpy = SpyRecord{};
    HasSpy = false;
}
