// ZEVUR.DAT, the spy records shared by all nodes: the caller's own spy
// (Game's mySpy and hasSpy), finding and storing it, the rewrite pass and the entry
// pass that lets spies arrive and be noticed at every start of the module.
// Every change runs under the shared lock, held only for that operation; a
// rewrite replaces ZEVUR.DAT through ZEVUR.TMP in one rename. The entry pass
// and the look for the caller's spy read without the lock; the pass takes
// it only to write what it decided, once it knows the file is still the
// version it read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "os/Random.h"
#include "spy/SpyFileMemo.h"
#include "spy/SpyRecord.h"

inline constexpr const char* kSpyFileName = "ZEVUR.DAT";
inline constexpr const char* kSpyTempFileName = "ZEVUR.TMP";

struct Game;

// The first record of the caller's player (game.info.PlayerNumber) into
// game.mySpy; game.hasSpy says whether there was one, and is returned. The
// first look after an entry pass answers from game.spyFile while the file
// is still the one the pass left.
bool FindMySpy(Game& game);
// Stores game.mySpy: over the caller's record while game.hasSpy is set,
// appended (or the file created) otherwise.
void SaveMySpy(Game& game);

// Called by the entry pass after each try has decided, before it takes the
// lock to write (1 for the first try): lets a test change the file between
// a look and its commit.
using EntryPassHook = std::function<void(int attempt)>;
// The entry pass for the caller of `info` (his player, the tick, the
// security level); the odds of each spy being noticed are drawn from
// `random`, in file order. `memo` gets what the pass left for the caller's
// player and counts the sightings posted.
void UpdateSpiesOnEntry(SpyFileMemo& memo, const GameInfoRecord& info, RandomSource& random,
                        const EntryPassHook& onDecided = {});
// The same pass on the planets already read at the start of the call.
void UpdateSpiesOnEntry(SpyFileMemo& memo, const GameInfoRecord& info, PlanetTable& planets,
                        RandomSource& random, const EntryPassHook& onDecided = {});

// The odds of noticing a spy: 3 x security level - skill in 16-bit signed
// arithmetic, at least 10, passed to Chance as its low 8 bits.
uint8_t NoticeOdds(uint8_t securityLevel, uint8_t skill);

// The records of ZEVUR.DAT as they stand now for which `keep` is true (all
// without one), in file order, read under the shared lock in large reads;
// none when the file is absent. Raises 100 on a length that is not a
// multiple of 21.
using SpyRecordFilter = std::function<bool(const SpyRecord&)>;
std::vector<SpyRecord> ReadSpySnapshot(const SpyRecordFilter& keep = {});

// Applies decisions taken on a snapshot without holding the lock meanwhile
// (and forgets what `memo` knew of the file):
// one rewrite pass in which a record that is still byte for byte snapshot[i]
// (matched in file order) becomes wanted[i]; the snapshot may hold only the
// records the decisions are about; records added or changed since
// the snapshot stay as they are now, and records with Owner 255 are left out
// as in every rewrite pass. posts[i] (when there is one; recipient 255 for
// none) is appended to MSGSTACK.KR when snapshot[i] was still there, under
// the same hold of the lock and before the new ZEVUR.DAT is renamed into
// place: a post that fails leaves ZEVUR.DAT as it was. A record with
// held[i] set stays even when its Owner is 255: a decision about it is still
// to come in a later application. Returns, per snapshot index, whether the
// record was still there. Does nothing when ZEVUR.DAT is absent.
std::vector<bool> ApplySpyDecisions(SpyFileMemo& memo, const std::vector<SpyRecord>& snapshot,
                                    const std::vector<SpyRecord>& wanted,
                                    const std::vector<MessageStackEntry>& posts = {},
                                    const std::vector<bool>& held = {});

// Writes `spy` in place over the first record whose Owner is `player`, under
// the shared lock, forgetting what `memo` knew of the file; true when there
// was one. Raises 2 when ZEVUR.DAT is absent.
bool WriteOverPlayerSpyRecord(SpyFileMemo& memo, uint8_t player, const SpyRecord& spy);
