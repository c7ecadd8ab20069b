// The one-line editor with its eight input kinds (allowed characters, case
// rule, line end after Enter), the yes/no question and rulers drawn up to a
// screen column.
#include "call/LineEditor.h"

#include <array>
#include <cassert>
#include <string_view>

#include "call/Call.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/KeyInput.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "link/Link.h"

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr size_t kEditCapacity = 80;

// The allowed sets; each ends with Backspace and Enter.
constexpr std::string_view kSetA =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890+=-'.,<>/\\;:\"?!@#$%^&*()[]{} "
    "\b\r";
constexpr std::string_view kSetB =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890+=-'.,<>/;:\"?!@#$%^&*()[] "
    "\b\r";
// For a caller whose link speaks UTF-8 the two text sets also take the
// accented letters of code page 437 (0x80-0x9A, 0xA0-0xA5 and 0xE1), which
// he types as é or ë, so that a name can hold them. A code page 437 caller,
// the default, gets the sets exactly as they have always been.
constexpr std::string_view kAccentedLetters =
    "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x91\x92\x93\x94\x95"
    "\x96\x97\x98\x99\x9A\xA0\xA1\xA2\xA3\xA4\xA5\xE1";
constexpr std::string_view kSetC = "1234567890-\b\r";
constexpr std::string_view kSetD =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890=&-.!@#%^()[]\b\r";
constexpr std::string_view kSetE = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\b\r";
constexpr std::string_view kSetF =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890-_$!+\b\r";

enum class CaseRule {
    AsTyped,
    Upper,
    WordStarts,  // upper case at the start of the text and after a space
};

struct InputKindEntry {
    std::string_view allowed;
    CaseRule rule;
    bool newLine;       // a line end follows Enter
    bool takesLetters;  // a text set: the accented letters for a UTF-8 caller
};

constexpr std::array<InputKindEntry, 8> kInputKinds = {{
    {kSetA, CaseRule::AsTyped, true, true},
    {kSetB, CaseRule::Upper, true, true},
    {kSetB, CaseRule::WordStarts, true, true},
    {kSetC, CaseRule::AsTyped, true, false},
    {kSetD, CaseRule::Upper, true, false},
    {kSetE, CaseRule::Upper, true, false},
    {kSetD, CaseRule::AsTyped, false, false},
    {kSetF, CaseRule::Upper, true, false},
}};

uint8_t UpCase(uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

uint8_t ApplyCaseRule(CaseRule rule, uint8_t c, const std::string& buffer) {
    switch (rule) {
        case CaseRule::Upper:
            return UpCase(c);
        case CaseRule::WordStarts:
            return buffer.empty() || buffer.back() == ' ' ? UpCase(c) : c;
        case CaseRule::AsTyped:
            break;
    }
    return c;
}

void WriteChar(Call& call, uint8_t c) {
    DoorWrite(call, std::string_view(reinterpret_cast<const char*>(&c), 1));
}

// The key of a prompt. After a sysop chat the key wait returns with the
// marker 0, which belongs to no prompt's set: the prompt ignores it and waits
// on, as the caller who was typing expects. False when the call must end.
bool WaitForPromptKey(Call& call, std::string_view allowed) {
    do {
        DoorGetKey(call, allowed);
        if (call.term.MustLeave)
            return false;
    } while (call.door.ChatEnded);
    return true;
}

}  // namespace

std::string DoorInputLine(Call& call, uint8_t maximum, uint8_t kind) {
    assert(kind < kInputKinds.size());
    const InputKindEntry& entry = kInputKinds[kind < kInputKinds.size() ? kind : 0];
    const size_t limit = maximum < kEditCapacity ? maximum : kEditCapacity;
    const uint8_t remembered = call.door.LastKey;
    std::string allowed(entry.allowed);
    if (entry.takesLetters && call.comm.link.Charset() == CharacterSet::Utf8)
        allowed += kAccentedLetters;
    std::string buffer;

    for (;;) {
        if (!WaitForPromptKey(call, allowed))
            return std::string();
        const uint8_t key = ApplyCaseRule(entry.rule, call.door.LastKey, buffer);
        call.door.LastKey = key;
        if (key == kBackspace && !buffer.empty()) {
            buffer.pop_back();
            DoorWrite(call, "\b \b");
        }
        if (key != kEnter && key != kBackspace && buffer.size() < limit) {
            buffer += static_cast<char>(key);
            WriteChar(call, key);
        }
        if (key == kEnter)
            break;
    }

    if (buffer.size() > 1 && buffer.back() == ' ')
        buffer.pop_back();
    call.door.LastKey = remembered;
    if (entry.newLine)
        DoorWriteLn(call, "");
    return buffer;
}

bool DoorYesNo(Call& call) {
    if (!WaitForPromptKey(call, "YyNn"))
        return false;
    call.door.LastKey = UpCase(call.door.LastKey);
    const char answer = static_cast<char>(call.door.LastKey);
    DoorWriteLn(call, std::string_view(&answer, 1));
    return call.door.LastKey == 'Y';
}

void FillToColumn(Call& call, uint8_t column, uint8_t ch) {
    assert(column >= 1 && column <= kScreenColumns);
    if (column < 1 || column > kScreenColumns)
        return;
    for (;;) {
        const int beforeColumn = call.console.CursorColumn();
        const int beforeRow = call.console.CursorRow();
        WriteChar(call, ch);
        const int afterColumn = call.console.CursorColumn();
        if (afterColumn == column)
            return;
        // A write that left the cursor where it was (carrier lost, or a
        // character that shows nothing) would never reach the column.
        if (afterColumn == beforeColumn && call.console.CursorRow() == beforeRow)
            return;
    }
}
