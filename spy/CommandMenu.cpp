// The command menu: the caller's whole visit to the Vuv Oduvo. Greets him,
// takes one command letter at a time, runs the command and says goodbye.
#include <cstdint>
#include <string_view>

#include "call/DoorState.h"
#include "call/KeyInput.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "spy/Commands.h"
#include "spy/Game.h"
#include "spy/SpyRecords.h"
#include "spy/StatusPages.h"
#include "text/TextFormat.h"

namespace {

struct MenuCommand {
    uint8_t key;            // upper case
    std::string_view line;  // written as soon as the key is taken
    void (*run)(Game&);     // nullptr: Quit
};

constexpr MenuCommand kCommands[] = {
    {'M', "Move Spy", MoveSpy},
    {'H', "Hire Spy", HireSpy},
    {'F', "Fire Spy", FireSpy},
    {'R', "Report", SpyReport},
    {'S', "Security Sweep", SecuritySweep},
    {'Q', "Quit", nullptr},
};

constexpr std::string_view kMenuKeys = "?MmHhFfRrSsQq";
constexpr std::string_view kHelpLine =
    "~(M~)~Kove  ~(H~)~Kire  ~(F~)~Kire  ~(R~)~Keport  ~(S~)~Kecurity Sweep  ~(Q~)~Kuit";

uint8_t UpperCase(uint8_t c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

void WritePartingLine(const Game& game) {
    if (game.hasSpy)
        DoorWriteLn(CenterText("~LDon't forget to give your spy orders!  "));
    else
        DoorWriteLn(CenterText("~LA spy can be a real help with planning your conquests...  "));
}

}  // namespace

void CommandMenu(Game& game) {
    FindMySpy(game);
    DoorWriteLn(" ~L... and you find yourself walking into the local Vuv Oduvo.");
    for (;;) {
        if (TermState.MustLeave)
            return;
        FillStatusPages();
        DoorWriteLn("");
        DoorWrite("~DYour Command, Sire? (~C?-Help~D): ~L");
        DoorGetKey(kMenuKeys);
        if (TermState.MustLeave)
            return;

        // After a sysop chat LastKey is 0, which is no command: prompt again.
        const uint8_t key = UpperCase(DoorState.LastKey);
        bool quit = false;
        if (key == '?') {
            DoorWriteLn("");
            DoorWriteLn(kHelpLine);
        }
        for (const MenuCommand& command : kCommands) {
            if (command.key != key)
                continue;
            DoorWriteLn(command.line);
            if (command.run)
                command.run(game);
            else
                quit = true;
        }
        // A call that must end during a command still gets the parting line
        // (dropped by the output path when the carrier is gone).
        if (quit || TermState.MustLeave) {
            WritePartingLine(game);
            return;
        }
    }
}
