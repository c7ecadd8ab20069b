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
#include "spy/SpyRecords.h"

namespace {

// Appends the newcomer once, at the first look of the pass.
void AppendNewcomer(int attempt) {
    if (attempt != 1)
        return;
    MySpy = SpyRecord{};
    MySpy.Codename = "Newcomer";
    MySpy.Owner = 8;
    MySpy.Skill = 1;
    MySpy.Location = 3;
    MySpy.Destination = 4;
    MySpy.ArrivalTick = 999999;
    HasSpy = false;
    SaveMySpy();
}

int Nodes(int player, int rounds) {
    GameInfo.PlayerNumber = static_cast<uint8_t>(player);
    GameInfo.CurrentTick = 1000;
    for (int round = 0; round < rounds; ++round) {
        UpdateSpiesOnEntry();
        bool found = FindMySpy();
        if (round == 0) {
            if (found)
                return 3;
            MySpy = SpyRecord{};
            MySpy.Codename = "W" + std::to_string(player);
            MySpy.Owner = static_cast<uint8_t>(player);
            MySpy.Skill = 1;
            MySpy.Location = static_cast<uint8_t>(player % 100);
            MySpy.Destination = MySpy.Location;
            MySpy.ArrivalTick = 0;
            SaveMySpy();
        } else {
            if (!found) {
                std::fprintf(stderr, "player %d: spy lost in round %d\n", player, round);
                return 3;
            }
            MySpy.Skill = static_cast<uint8_t>(MySpy.Skill + 1);
            MySpy.Destination = static_cast<uint8_t>((MySpy.Location + 1) % 100);
            MySpy.ArrivalTick = GameInfo.CurrentTick;  // arrives at the next entry
            SaveMySpy();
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
            GameInfo.SecurityLevel = 40;
            const int status = Nodes(player, std::atoi(argv[4]));
            FILE* out = std::fopen(("SIGHTINGS." + std::to_string(player)).c_str(), "w");
            if (out == nullptr)
                return 5;
            std::fprintf(out, "%lld\n", static_cast<long long>(EntrySightingsPosted()));
            std::fclose(out);
            return status;
        }
        if (mode == "entry-retry")
            SetEntryPassHookForTests(AppendNewcomer);
        if ((mode == "entry" || mode == "entry-retry") && argc >= 6) {
            GameInfo.PlayerNumber = static_cast<uint8_t>(player);
            GameInfo.CurrentTick = std::atoi(argv[4]);
            GameInfo.SecurityLevel = static_cast<uint8_t>(std::atoi(argv[5]));
            UpdateSpiesOnEntry();
            return 0;
        }
    } catch (const RuntimeError& error) {
        std::fprintf(stderr, "Runtime error %d\n", error.code);
        return error.code;
    }
    return 64;
}
