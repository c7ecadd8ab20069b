// The host game's record files as this module reads them (PLANETS.KR,
// USERS.KR, ALLIES.DAT) and appends to them (MSGSTACK.KR). Each access is a
// short open, seek, read or write, close; the files that are only read are
// opened read-only, and the append runs under the lock shared by the nodes.
#include "gamedata/HostRecords.h"

#include <optional>
#include <utility>

#include "os/FailureText.h"
#include "os/FileLock.h"
#include "os/Files.h"
#include "os/FilesByName.h"
#include "text/LittleEndian.h"
#include "text/TextFormat.h"

namespace {

constexpr const char* kPlanetsFile = "PLANETS.KR";
constexpr const char* kPlayersFile = "USERS.KR";
constexpr const char* kAlliesFile = "ALLIES.DAT";
constexpr const char* kMessageFile = "MSGSTACK.KR";

constexpr size_t kPlayerNameOffset = 37;
constexpr size_t kPlayerNameCapacity = 36;
constexpr size_t kHomeworldOffset = 74;

// The host game's record files are only read here.
DosFile OpenRecordFile(const char* fileName) {
    return DosFile::Open(fileName, OpenMode::Read);
}

// Record n of a file of 256-byte records.
std::array<uint8_t, 256> ReadRecord(const char* fileName, int16_t n) {
    std::array<uint8_t, 256> bytes{};
    DosFile file = OpenRecordFile(fileName);
    file.Seek(static_cast<int64_t>(n) * 256);
    file.Read(bytes.data(), bytes.size());
    file.Close();
    return bytes;
}

// Player n is in row p when bit n mod 8 of byte n div 8 of the row is set.
bool InRow(const AllianceTable& alliances, uint8_t p, uint8_t n) {
    return (alliances[p * kAllianceRowSize + n / 8] >> (n % 8) & 1) != 0;
}

}  // namespace

PlanetRecord DecodePlanet(const uint8_t* bytes) {
    PlanetRecord planet;
    for (size_t i = 0; i < kPlanetRecordSize; ++i) planet.raw[i] = bytes[i];
    planet.Owner = GetU8(bytes, 0);
    planet.Production = GetU8(bytes, 1);
    planet.ForwardTo = GetU8(bytes, 2);
    planet.Leaving = GetU16(bytes, 3);
    planet.Happiness = GetU8(bytes, 5);
    planet.Ships = GetI32(bytes, 6);
    return planet;
}

void EncodePlanet(const PlanetRecord& planet, uint8_t* bytes) {
    for (size_t i = 0; i < kPlanetRecordSize; ++i) bytes[i] = planet.raw[i];
    PutU8(bytes, 0, planet.Owner);
    PutU8(bytes, 1, planet.Production);
    PutU8(bytes, 2, planet.ForwardTo);
    PutU16(bytes, 3, planet.Leaving);
    PutU8(bytes, 5, planet.Happiness);
    PutI32(bytes, 6, planet.Ships);
}

PlayerRecord DecodePlayer(const uint8_t* bytes) {
    PlayerRecord player;
    for (size_t i = 0; i < kPlayerRecordSize; ++i) player.raw[i] = bytes[i];
    player.Name = GetCounted(bytes, kPlayerNameOffset, kPlayerNameCapacity);
    player.Homeworld = GetU8(bytes, kHomeworldOffset);
    return player;
}

void EncodePlayer(const PlayerRecord& player, uint8_t* bytes) {
    for (size_t i = 0; i < kPlayerRecordSize; ++i) bytes[i] = player.raw[i];
    // The length byte and the characters; the unused bytes of the field
    // keep what the record held.
    std::string name = CutTo(player.Name, kPlayerNameCapacity);
    PutU8(bytes, kPlayerNameOffset, static_cast<uint8_t>(name.size()));
    for (size_t i = 0; i < name.size(); ++i) {
        bytes[kPlayerNameOffset + 1 + i] = static_cast<uint8_t>(name[i]);
    }
    PutU8(bytes, kHomeworldOffset, player.Homeworld);
}

std::array<uint8_t, kMessageEntrySize> EncodeMessage(const MessageStackEntry& entry) {
    std::array<uint8_t, kMessageEntrySize> bytes{};
    PutU8(bytes.data(), 0, entry.Recipient);
    PutU8(bytes.data(), 1, entry.OtherPlayer);
    PutU8(bytes.data(), 2, entry.Kind);
    PutI32(bytes.data(), 3, entry.Data);
    return bytes;
}

MessageStackEntry DecodeMessage(const uint8_t* bytes) {
    MessageStackEntry entry;
    entry.Recipient = GetU8(bytes, 0);
    entry.OtherPlayer = GetU8(bytes, 1);
    entry.Kind = GetU8(bytes, 2);
    entry.Data = GetI32(bytes, 3);
    return entry;
}

void ReadPlanet(int16_t n, PlanetRecord& planet) {
    if (n > 99)
        return;
    planet = DecodePlanet(ReadRecord(kPlanetsFile, n).data());
}

size_t PlanetTable::Load() {
    return loaded_ ? whole_ : Load(OpenRecordFile(kPlanetsFile));
}

size_t PlanetTable::Load(DosFile file) {
    if (!loaded_) {
        std::array<uint8_t, 100 * kPlanetRecordSize> bytes;
        name_ = file.Name();
        whole_ = file.ReadSome(bytes.data(), bytes.size()) / kPlanetRecordSize;
        file.Close();
        for (size_t i = 0; i < whole_; ++i) {
            planets_[i] = DecodePlanet(bytes.data() + i * kPlanetRecordSize);
        }
        loaded_ = true;
    }
    return whole_;
}

const PlanetRecord& PlanetTable::Planet(uint8_t n) {
    if (n >= Load()) {
        RaiseRuntimeError(kErrorReadPastEnd, DescribeFailure("read", name_, kErrorReadPastEnd) +
                                                 " (planet " + std::to_string(n) +
                                                 "; the file holds " + std::to_string(whole_) +
                                                 " whole planets)");
    }
    return planets_[n];
}

void CheckHostFiles(PlanetTable& planets, const DirectoryLook& here) {
    constexpr size_t kPlanets = 100;
    // A file that is not there at all is left to the read that needs it
    // (error 2 where the call first reads it, as it always was).
    std::optional<DosFile> planetsFile = DosFile::OpenIfExists(kPlanetsFile, OpenMode::Read, here);
    if (!planetsFile)
        return;
    const size_t whole = planets.Load(std::move(*planetsFile));
    if (whole < kPlanets)
        planets.Planet(static_cast<uint8_t>(whole));  // raises 100, naming the file
    size_t players = 0;                               // the players the planets name as owners
    for (size_t n = 0; n < kPlanets; ++n) {
        const uint8_t owner = planets.Planet(static_cast<uint8_t>(n)).Owner;
        if (owner <= 99 && owner + 1u > players)
            players = owner + 1u;
    }
    std::optional<DosFile> users = DosFile::OpenIfExists(kPlayersFile, OpenMode::Read, here);
    if (!users)
        return;
    // What the open saw: the check is of the file as it was opened.
    const int64_t held = users->SizeWhenOpened() / static_cast<int64_t>(kPlayerRecordSize);
    const std::string name = users->Name();
    users->Close();
    if (held < static_cast<int64_t>(players)) {
        RaiseRuntimeError(kErrorReadPastEnd, DescribeFailure("read", name, kErrorReadPastEnd) +
                                                 " (a planet names player " +
                                                 std::to_string(players - 1) +
                                                 " as its owner; the file holds " +
                                                 std::to_string(held) + " whole players)");
    }
}

void ReadPlayer(int16_t n, PlayerRecord& player) {
    if (n > 99)
        return;
    player = DecodePlayer(ReadRecord(kPlayersFile, n).data());
}

void LoadAlliances(AllianceTable& alliances, const DirectoryLook& here) {
    AllianceTable table{};
    DosFile file = DosFile::Open(kAlliesFile, OpenMode::Read, here);
    file.Read(table.data(), table.size());  // a longer file: only the table is read
    file.Close();
    alliances = table;
}

bool AreAllied(const AllianceTable& alliances, uint8_t a, uint8_t b) {
    if (a > 99 || b > 99)
        return false;
    return InRow(alliances, a, b) && InRow(alliances, b, a);
}

void PostMessage(uint8_t recipient, uint8_t otherPlayer, uint8_t kind, int32_t data) {
    if (recipient == kNobody)
        return;
    // Held for this append only, so that two nodes never write the same slot.
    FileLock lock(kSharedLockName);
    AppendMessagesLocked({MessageStackEntry{recipient, otherPlayer, kind, data}});
}

void AppendMessagesLocked(const std::vector<MessageStackEntry>& entries, bool toDisk) {
    std::string bytes;
    for (const MessageStackEntry& entry : entries) {
        if (entry.Recipient == kNobody)
            continue;
        auto encoded = EncodeMessage(entry);
        bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    }
    if (bytes.empty())
        return;
    // A stack that is not there is made here, never truncated on a guess.
    DosFile file = FileExists(kMessageFile) ? DosFile::Open(kMessageFile, OpenMode::ReadWrite)
                                            : DosFile::OpenOrCreate(kMessageFile);
    // Just behind the last whole entry: a torn last entry is overwritten. A
    // write cut short leaves the stack as it was.
    int64_t at = file.Size() / static_cast<int64_t>(kMessageEntrySize) *
                 static_cast<int64_t>(kMessageEntrySize);
    file.Seek(at);
    file.Write(bytes.data(), bytes.size());
    if (toDisk) {
        try {
            file.Sync();
        } catch (const RuntimeError&) {
            // Not on the disk, so not posted: the pass will not stand either.
            try {
                file.Truncate(at);
            } catch (const RuntimeError&) {
            }
            throw;
        }
    }
    file.Close();
}
