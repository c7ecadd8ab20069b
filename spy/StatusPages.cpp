// The status bar's pages of the module: page 1 the banner and the chat key,
// page 6 the word that makes F6 end the call, the rest empty.
#include "spy/StatusPages.h"

#include <string>
#include <string_view>

#include "door/DoorState.h"
#include "util/ShownText.h"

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

void FillStatusPages() {
    std::string row1 = std::string(kStatusRow1Head) + ModuleVersion + std::string(21, ' ');
    std::string row2 = " " + std::string(kCreditText) + std::string(18, ' ') + "Alt-C - Chat w/ " +
                       PadTo(ShownText(DoorState.UserName), 19);
    DoorState.StatusPages[1] = row1 + row2;
    for (int page = 2; page <= 10; ++page) DoorState.StatusPages[page].clear();
    DoorState.StatusPages[6] = "exit";
}
