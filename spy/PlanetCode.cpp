// The two-key entry of a planet code: a sector letter (shown as the sector's
// name) and a digit. Used by hiring and moving.
#include <cstdint>
#include <string>
#include <string_view>

#include "call/Call.h"
#include "call/DoorState.h"
#include "call/KeyInput.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "gamedata/GameInfo.h"
#include "spy/Commands.h"
#include "text/ShownText.h"

namespace {

constexpr std::string_view kSectorKeys = "abcdefghijABCDEFGHIJ\r";
constexpr std::string_view kDigitKeys = "0123456789\r\b";
constexpr uint8_t kAborted = 255;

// Takes back the sector name and its blank on the caller's screen.
void EraseSectorName(Call& call, const std::string& name) {
    std::string erase;
    for (size_t i = 0; i < name.size() + 1; ++i) erase += "\b \b";
    DoorWrite(call, erase);
}

// The sector letter's place, A = 0 .. J = 9; -1 for any other key.
int SectorOf(uint8_t key) {
    if (key >= 'a' && key <= 'j')
        return key - 'a';
    if (key >= 'A' && key <= 'J')
        return key - 'A';
    return -1;
}

}  // namespace

uint8_t ReadPlanetCode(Call& call, const GameInfoRecord& info) {
    for (;;) {
        DoorGetKey(call, kSectorKeys);
        if (call.term.MustLeave)
            return kAborted;
        if (call.door.LastKey == '\r') {
            DoorWriteLn(call, "Abort!");
            return kAborted;
        }
        // After a sysop chat LastKey is 0, no sector: keep waiting.
        const int sector = SectorOf(call.door.LastKey);
        if (sector < 0)
            continue;
        const std::string name = ShownText(info.SectorNames[static_cast<size_t>(sector) + 1]);
        DoorWrite(call, name + " ");

        for (;;) {
            DoorGetKey(call, kDigitKeys);
            if (call.term.MustLeave)
                return kAborted;
            const uint8_t key = call.door.LastKey;
            if (key == '\r') {
                EraseSectorName(call, name);
                DoorWriteLn(call, "Abort!");
                return kAborted;
            }
            if (key == '\b') {
                EraseSectorName(call, name);
                break;  // a new sector letter, without a new prompt
            }
            if (key >= '0' && key <= '9') {
                DoorWrite(call, std::string(1, static_cast<char>(key)));
                DoorWriteLn(call, "");
                return static_cast<uint8_t>(10 * sector + (key - '0'));
            }
        }
    }
}
