// A node of the BBS reduced to its work on the shared spy files, for the
// tests that run several at once or kill one in the middle of a pass.
//
//   spy_node_worker nodes DIR PLAYER ROUNDS
//     each round: entry pass, find the player's spy (hire him in round 0,
//     else he must be there), move him one planet on (skill + 1), and post
//     one message of kind 200 with data PLAYER * 1000 + round.
//   spy_node_worker entry DIR PLAYER TICK SECURITY
//     one entry pass.
//
// Exit 0 when done, 3 when the player's spy was missing, the error number on
// a run-time error, 64 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "platform/Files.h"
#include "spy/SpyRecords.h"

namespace {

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
        if (mode == "entry" && argc >= 6) {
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
