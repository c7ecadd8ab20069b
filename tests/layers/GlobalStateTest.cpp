// The call's state is passed in, never kept in a global: no room's library
// defines a variable that other files can reach and change. What the
// libraries define with external linkage is read back with nm; a writable
// one (in .bss or .data) is a fault. The few process-wide variables left
// have internal linkage and say why beside them (clang-tidy's check of
// non-const globals holds them to that).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRooms = {"text", "os",       "console", "link", "monitor",
                                         "node", "gamedata", "call",    "spy",  "tools"};

// nm's lines for the writable symbols with external linkage of `library`
// (B: .bss, D: .data, G and S: small data), but for what the compiler makes
// itself (type information, virtual tables, guards).
std::vector<std::string> WritableExternalSymbols(const std::string& library, bool& read) {
    const std::string command = "nm -C --defined-only '" + library + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> found;
    read = false;
    if (!pipe)
        return found;
    char line[4096];
    while (fgets(line, sizeof line, pipe.get()) != nullptr) {
        const std::string text(line);
        read = read || text.find(".o:") != std::string::npos;
        const size_t space = text.find(' ');
        if (space == std::string::npos || space + 2 >= text.size())
            continue;
        const char type = text[space + 1];
        if (type != 'B' && type != 'D' && type != 'G' && type != 'S')
            continue;
        if (text.find("typeinfo") != std::string::npos ||
            text.find("vtable") != std::string::npos ||
            text.find("guard variable") != std::string::npos)
            continue;
        found.push_back(text.substr(space + 1));
    }
    return found;
}

TEST(GlobalStateTest, NoRoomDefinesAWritableVariableOthersCanReach) {
    for (const std::string& room : kRooms) {
        SCOPED_TRACE(room);
        bool read = false;
        const std::vector<std::string> symbols = WritableExternalSymbols(
            std::string(ZEVUR_BUILD_DIR) + "/libzevur_" + room + ".a", read);
        ASSERT_TRUE(read) << "nm read nothing of libzevur_" << room << ".a";
        std::string all;
        for (const std::string& s : symbols) all += "  " + s;
        EXPECT_TRUE(symbols.empty()) << "writable globals with external linkage:\n" << all;
    }
}

}  // namespace
