// The status bar: its two rows set cell by cell, the exit page, and the
// status keys the one wait lets act while a writer waits for room.
#include "call/StatusBar.h"

#include <algorithm>
#include <array>
#include <string>

#include "call/Call.h"
#include "call/Comm.h"
#include "call/DoorState.h"
#include "call/TermState.h"
#include "console/Console.h"
#include "os/CallLog.h"

namespace {

constexpr uint8_t kStatusAttribute = 0x1F;  // white on blue
constexpr int kStatusTop = 24;
constexpr int kStatusBottom = 25;
constexpr int kLastTextRow = 23;
constexpr uint8_t kKeyF1 = 0x3B;
constexpr uint8_t kKeyF10 = 0x44;
constexpr uint8_t kSysopKey = 0;  // the first byte of an extended key

}  // namespace

bool PageEmpty(Call& call, uint8_t page) {
    return page < 1 || page > 10 || call.door.StatusPages[page].empty();
}

void DrawStatusBar(Call& call) {
    std::string& first = call.door.StatusPages[1];
    if (call.door.RipMode && !first.empty())
        first[0] = 'R';

    const uint8_t page = call.door.StatusPage;
    static const std::string kNoPage;
    const std::string& text = page >= 1 && page <= 10 ? call.door.StatusPages[page] : kNoPage;
    if (text == "exit") {
        CallLogNoteEnd("sysop (F6)");
        call.term.MustLeave = true;
        // The call ends as any other does, parting line included, but waits
        // for a caller who reads nothing only briefly: what he has not taken
        // two seconds after his last byte (ten after this) is dropped.
        CommEndSoon(call.comm);
        return;
    }

    const int column = call.console.CursorColumn();
    const int row = call.console.CursorRow();
    const uint8_t attribute = call.console.attribute;

    // The cells are set directly, a row at a time: a full page of 160
    // characters written through the console would scroll the two-row window
    // at its last cell. What the page leaves is blank.
    // The rows are made again only when the page's text differs from the
    // last one drawn; every key wait puts them on the console again.
    constexpr int kStatusRows = kStatusBottom - kStatusTop + 1;
    StatusBarCells& bar = call.statusBar;
    static_assert(std::tuple_size_v<decltype(bar.cells)> ==
                  static_cast<size_t>(kStatusRows) * kScreenColumns);
    std::array<ScreenCell, static_cast<size_t>(kStatusRows)* kScreenColumns>& cells = bar.cells;
    if (!bar.made || bar.text != text) {
        cells.fill({' ', kStatusAttribute});
        for (size_t i = 0; i < cells.size() && i < text.size(); ++i) {
            cells[i].ch = static_cast<uint8_t>(text[i]);
        }
        bar.text = text;
        bar.made = true;
    }
    for (int r = 0; r < kStatusRows; ++r) {
        call.console.PutCells(1, kStatusTop + r,
                              cells.data() + static_cast<size_t>(r) * kScreenColumns,
                              kScreenColumns);
    }

    call.console.SetWindow(1, 1, kScreenColumns, kLastTextRow);
    call.console.GotoXY(column, std::min(row, kLastTextRow));
    call.console.attribute = attribute;
}

void StatusKeysWhileWaitingForRoom(Call& call) {
    std::string later;  // keys for the next key wait, in their order
    // Only the keys queued now: the queue is bounded, so this pass is too.
    for (size_t left = call.console.KeysQueued(); left > 0 && call.console.KeyPressed(); --left) {
        const uint8_t key = call.console.ReadKey();
        if (key != kSysopKey || left == 1) {
            later += static_cast<char>(key);
            continue;
        }
        const uint8_t code = call.console.ReadKey();
        --left;
        if (code >= kKeyF1 && code <= kKeyF10) {
            const uint8_t previous = call.door.StatusPage;
            call.door.StatusPage = static_cast<uint8_t>(code - kKeyF1 + 1);
            if (PageEmpty(call, call.door.StatusPage))
                call.door.StatusPage = previous;
            DrawStatusBar(call);  // the exit page ends the call
        } else {
            later += static_cast<char>(kSysopKey);
            later += static_cast<char>(code);
        }
    }
    std::string rest;  // keys that came while these were looked at
    while (call.console.KeysQueued() > 0) rest += static_cast<char>(call.console.ReadKey());
    call.console.PushKeys(later + rest);
}
