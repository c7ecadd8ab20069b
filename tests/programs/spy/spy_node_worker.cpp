// A node of the BBS reduced to its work on the shared spy files, for the
// tests that run several at once or kill one in the middle of a pass.
//
//   spy_node_worker nodes DIR PLAYER ROUNDS
//     each round: entry pass, find the player's spy (hire him in round 0,
//     else he must be there), move him one planet on (skill + 1), and post
//     one message of kind 200 with data PLAYER * 1000 + round.
//   spy_node_worker entry DIR PLAYER TICK SECURITY
//     one entry pass.
//   spy_node_worker entry-retry DIR PLAYER TICK SECURITY
//     one entry pass whose first look is made stale: right after it decided,
//     a travelling spy of player 8 ("Newcomer") is appended, so that the
//     pass must decide again.
//   spy_node_worker sightings DIR PLAYER ROUNDS
//     as nodes, with the security level at 40 (every spy seen is noticed);
//     writes the number of sightings its entry passes posted to
//     SIGHTINGS.<PLAYER> at the end.
//
// Exit 0 when done, 3 when the player's spy was missing, the error number on
// a run-time error, 64 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "os/Files.h"
#include "spy/Game.h"
#include "spy/SpyRecords.h"

namespace {

// The game state of this worker's caller, one per process.
Game game;

// Appends the newcomer once, at the first look of the pass, as the hire of
// another node's caller.
void AppendNewcomer(int attempt) {
    if (attempt != 1)
        return;
    Game other;
    other.info.PlayerNumber = 8;
    other.mySpy.Codename = "Newcomer";
    other.mySpy.Owner = 8;
    other.mySpy.Skill = 1;
    other.mySpy.Location = 3;
    other.mySpy.Destination = 4;
    other.mySpy.ArrivalTick = 999999;
    SaveMySpy(other);
}

int Nodes(int player, int rounds) {
    game.info.PlayerNumber = static_cast<uint8_t>(player);
    game.info.CurrentTick = 1000;
    for (int round = 0; round < rounds; ++round) {
        UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
        bool found = FindMySpy(game);
        if (round == 0) {
            if (found)
                return 3;
            game.mySpy = SpyRecord{};
            game.mySpy.Codename = "W" + std::to_string(player);
            game.mySpy.Owner = static_cast<uint8_t>(player);
            game.mySpy.Skill = 1;
            game.mySpy.Location = static_cast<uint8_t>(player % 100);
            game.mySpy.Destination = game.mySpy.Location;
            game.mySpy.ArrivalTick = 0;
            SaveMySpy(game);
        } else {
            if (!found) {
                std::fprintf(stderr, "player %d: spy lost in round %d\n", player, round);
                return 3;
            }
            game.mySpy.Skill = static_cast<uint8_t>(game.mySpy.Skill + 1);
            game.mySpy.Destination = static_cast<uint8_t>((game.mySpy.Location + 1) % 100);
            game.mySpy.ArrivalTick = game.info.CurrentTick;  // arrives at the next entry
            SaveMySpy(game);
        }
        PostMessage(static_cast<uint8_t>(player), static_cast<uint8_t>(player), 200,
                    player * 1000 + round);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        return 64;
    std::string mode = argv[1];
    std::filesystem::current_path(argv[2]);
    int player = std::atoi(argv[3]);
    try {
        if (mode == "nodes")
            return Nodes(player, std::atoi(argv[4]));
        if (mode == "sightings") {
            game.info.SecurityLevel = 40;
            const int status = Nodes(player, std::atoi(argv[4]));
            FILE* out = std::fopen(("SIGHTINGS." + std::to_string(player)).c_str(), "w");
            if (out == nullptr)
                return 5;
            std::fprintf(out, "%lld\n", static_cast<long long>(game.spyFile.entrySightings));
            std::fclose(out);
            return status;
        }
        if ((mode == "entry" || mode == "entry-retry") && argc >= 6) {
            game.info.PlayerNumber = static_cast<uint8_t>(player);
            game.info.CurrentTick = std::atoi(argv[4]);
            game.info.SecurityLevel = static_cast<uint8_t>(std::atoi(argv[5]));
            EntryPassHook onDecided;
            if (mode == "entry-retry")
                onDecided = AppendNewcomer;
            UpdateSpiesOnEntry(game.spyFile, game.info, game.random, onDecided);
            return 0;
        }
    } catch (const RuntimeError& error) {
        std::fprintf(stderr, "Runtime error %d\n", error.code);
        return error.code;
    }
    return 64;
}
