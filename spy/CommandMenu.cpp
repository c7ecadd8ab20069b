// The command menu: the caller's whole visit to the Vuv Oduvo. Greets him,
// takes one command letter at a time, runs the command and says goodbye.
#include <cstdint>
#include <string_view>

#include "call/Call.h"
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
    uint8_t key;                // upper case
    std::string_view line;      // written as soon as the key is taken
    void (*run)(Call&, Game&);  // nullptr: Quit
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

void WritePartingLine(Call& call, const Game& game) {
    if (game.hasSpy)
        DoorWriteLn(call, CenterText("~LDon't forget to give your spy orders!  "));
    else
        DoorWriteLn(call,
                    CenterText("~LA spy can be a real help with planning your conquests...  "));
}

}  // namespace

void CommandMenu(Call& call, Game& game) {
    FindMySpy(game);
    DoorWriteLn(call, " ~L... and you find yourself walking into the local Vuv Oduvo.");
    for (;;) {
        if (call.term.MustLeave)
            return;
        FillStatusPages(call);
        DoorWriteLn(call, "");
        DoorWrite(call, "~DYour Command, Sire? (~C?-Help~D): ~L");
        DoorGetKey(call, kMenuKeys);
        if (call.term.MustLeave)
            return;

        // After a sysop chat LastKey is 0, which is no command: prompt again.
        const uint8_t key = UpperCase(call.door.LastKey);
        bool quit = false;
        if (key == '?') {
            DoorWriteLn(call, "");
            DoorWriteLn(call, kHelpLine);
        }
        for (const MenuCommand& command : kCommands) {
            if (command.key != key)
                continue;
            DoorWriteLn(call, command.line);
            if (command.run)
                command.run(call, game);
            else
                quit = true;
        }
        // A call that must end during a command still gets the parting line
        // (dropped by the output path when the carrier is gone).
        if (quit || call.term.MustLeave) {
            WritePartingLine(call, game);
            return;
        }
    }
}
