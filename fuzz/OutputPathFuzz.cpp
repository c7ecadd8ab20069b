// The output path from display text with colour codes into the console
// model, with any text in any window: no cell ever holds a raw control
// byte (the bytes the console acts on never land in a cell, and every cell
// draws as a glyph), and the cursor never leaves the window on the screen.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "call/Call.h"
#include "call/Output.h"
#include "call/TermState.h"
#include "fuzz/FuzzCheck.h"
#include "os/FakeClock.h"
#include "text/Cp437.h"

namespace {

void CheckCursor(Call& call) {
    const int column = call.console.WindowLeft() + call.console.CursorColumn() - 1;
    const int row = call.console.WindowTop() + call.console.CursorRow() - 1;
    FUZZ_CHECK(call.console.CursorColumn() >= 1 && call.console.CursorRow() >= 1);
    FUZZ_CHECK(column >= call.console.WindowLeft() && column <= call.console.WindowRight());
    FUZZ_CHECK(row >= call.console.WindowTop() && row <= call.console.WindowBottom());
    FUZZ_CHECK(column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows);
}

void CheckCells(Call& call) {
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const uint8_t c = call.console.CellAt(column, row).ch;
            FUZZ_CHECK(c != 7 && c != 8 && c != 10 && c != 13);
            const char32_t glyph = Cp437ToUnicode(c);
            FUZZ_CHECK(glyph >= 0x20 && !(glyph >= 0x7F && glyph <= 0x9F));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    FakeClock clock;
    Call call{clock};  // a fresh call and console for every input
    // Local console only: nothing goes to a caller, no carrier to ask.
    call.term.RemoteOff = true;
    call.term.RemoteTextOff = true;
    call.term.CarrierCheckOff = true;
    call.term.MustLeave = false;

    const int left = input.ConsumeIntegralInRange<int>(1, kScreenColumns);
    const int top = input.ConsumeIntegralInRange<int>(1, kScreenRows);
    const int right = input.ConsumeIntegralInRange<int>(left, kScreenColumns);
    const int bottom = input.ConsumeIntegralInRange<int>(top, kScreenRows);
    call.console.SetWindow(left, top, right, bottom);
    call.console.attribute = input.ConsumeIntegral<uint8_t>();
    call.console.GotoXY(input.ConsumeIntegralInRange<int>(1, kScreenColumns),
                        input.ConsumeIntegralInRange<int>(1, kScreenRows));
    CheckCursor(call);

    while (input.remaining_bytes() > 0) {
        const bool line = input.ConsumeBool();
        const std::string text = input.ConsumeRandomLengthString(300);
        if (line)
            DoorWriteLn(call, text);
        else
            DoorWrite(call, text);
        CheckCursor(call);
    }
    CheckCells(call);
    return 0;
}
