// The status bar's pages of the module: page 1 the banner and the chat key,
// page 6 the word that makes F6 end the call, the rest empty. The bar is
// drawn cell by cell and never decodes colour codes, so the caller's name
// stands in it as the game info holds it (the console draws every byte of a
// cell as its glyph).
#include "spy/StatusPages.h"

#include <string>
#include <string_view>

#include "call/Call.h"
#include "call/DoorState.h"

namespace {

// Status row 2 starts with this credit, exactly 20 characters.
constexpr std::string_view kCreditText = "Zevur Spy Guild Door";
static_assert(kCreditText.size() == 20);

constexpr std::string_view kStatusRow1Head =
    "  Brackmoor Software   KORVATHI REALMS MODULE:  ZEVUR V";
static_assert(kStatusRow1Head.size() == 55);

std::string PadTo(std::string_view text, size_t width) {
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

}  // namespace

void FillStatusPages(Call& call) {
    // Every menu pass fills the pages; page 1 is made again only when the
    // caller's name differs from the last time.
    std::string& madeFor = call.door.StatusPage1For;
    std::string& page1 = call.door.StatusPage1;
    if (page1.empty() || madeFor != call.door.UserName) {
        std::string row1 = std::string(kStatusRow1Head) + ModuleVersion + std::string(21, ' ');
        std::string row2 = " " + std::string(kCreditText) + std::string(18, ' ') +
                           "Alt-C - Chat w/ " + PadTo(call.door.UserName, 19);
        page1 = row1 + row2;
        madeFor = call.door.UserName;
    }
    call.door.StatusPages[1] = page1;
    for (size_t page = 2; page <= 10; ++page) call.door.StatusPages[page].clear();
    call.door.StatusPages[6] = "exit";
}
