// The host game's record files that this module touches: PLANETS.KR and
// USERS.KR (read), ALLIES.DAT (read once), MSGSTACK.KR (appended).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "os/Files.h"

inline constexpr uint8_t kNobody = 255;     // no player
inline constexpr uint8_t kNowhere = 255;    // no location
inline constexpr uint8_t kShipyards = 100;  // location number of the Shipyards

inline constexpr size_t kPlanetRecordSize = 256;
inline constexpr size_t kPlayerRecordSize = 256;
inline constexpr size_t kAllianceTableSize = 1400;
inline constexpr size_t kAllianceRowSize = 14;
inline constexpr size_t kMessageEntrySize = 7;

inline constexpr uint8_t MsgSpyCaught = 100;
inline constexpr uint8_t MsgSpySighted = 101;

struct PlanetRecord {
    uint8_t Owner = 0;                             // 0
    uint8_t Production = 0;                        // 1
    uint8_t ForwardTo = 0;                         // 2
    uint16_t Leaving = 0;                          // 3
    uint8_t Happiness = 0;                         // 5
    int32_t Ships = 0;                             // 6
    std::array<uint8_t, kPlanetRecordSize> raw{};  // the whole record as read
};

struct PlayerRecord {
    std::string Name;       // 37, counted, capacity 36
    uint8_t Homeworld = 0;  // 74
    std::array<uint8_t, kPlayerRecordSize> raw{};
};

using AllianceTable = std::array<uint8_t, kAllianceTableSize>;

struct MessageStackEntry {
    uint8_t Recipient = 0;    // 0
    uint8_t OtherPlayer = 0;  // 1
    uint8_t Kind = 0;         // 2
    int32_t Data = 0;         // 3
};

// Decoding keeps the raw bytes; encoding writes the fields over the raw bytes.
PlanetRecord DecodePlanet(const uint8_t* bytes);
void EncodePlanet(const PlanetRecord& planet, uint8_t* bytes);
PlayerRecord DecodePlayer(const uint8_t* bytes);
void EncodePlayer(const PlayerRecord& player, uint8_t* bytes);
std::array<uint8_t, kMessageEntrySize> EncodeMessage(const MessageStackEntry& entry);
MessageStackEntry DecodeMessage(const uint8_t* bytes);

// Planet n into `planet`; nothing for n > 99.
void ReadPlanet(int16_t n, PlanetRecord& planet);

// The planets of PLANETS.KR for a pass or a screen that looks at many of
// them: the file is read in one go when the first planet is asked for, and
// every planet is then taken from that reading. A planet the file holds no
// whole record of raises 100 when it is asked for, as ReadPlanet's read of it
// would. No other record is touched.
class PlanetTable {
  public:
    const PlanetRecord& Planet(uint8_t n);  // n a planet number, 0..99
    // Reads the file now (when it was not yet read); the number of planets
    // it holds whole. The second reads it from `file`, PLANETS.KR opened by
    // the caller (closed either way).
    size_t Load();
    size_t Load(DosFile file);

  private:
    bool loaded_ = false;
    size_t whole_ = 0;  // planets the file held whole
    std::string name_;  // the file's name as it was found
    std::array<PlanetRecord, 100> planets_{};
};

// What a call will read of the host game's files, checked at its start
// before anything is written: PLANETS.KR opens for reading and holds all 100
// planets (read into `planets`, which the entry pass then uses), and USERS.KR
// opens for reading and holds every player a planet names as its owner.
// Raises the run-time error a later read would raise, naming the file. A
// file that is not there is left to the read that needs it (error 2 there).
// The files are opened with the look at the directory handed in (os/Files.h).
void CheckHostFiles(PlanetTable& planets, const DirectoryLook& here = LookAtCurrentDirectory());
// Player n into `player`; nothing for n > 99.
void ReadPlayer(int16_t n, PlayerRecord& player);
// ALLIES.DAT's table.
void LoadAlliances(AllianceTable& alliances, const DirectoryLook& here = LookAtCurrentDirectory());
bool AreAllied(const AllianceTable& alliances, uint8_t a, uint8_t b);
void PostMessage(uint8_t recipient, uint8_t otherPlayer, uint8_t kind, int32_t data);
// Appends the entries to MSGSTACK.KR in one write, those for nobody (255)
// left out; nothing at all when none is left. The caller holds the shared
// lock (a pass that posts while it holds it for its own file). With
// `toDisk` the entries are flushed to disk before it returns: a pass whose
// rewrite is renamed into place next never stands without its messages.
void AppendMessagesLocked(const std::vector<MessageStackEntry>& entries, bool toDisk = false);
