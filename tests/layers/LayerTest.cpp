// The rooms of the source tree, checked rather than hoped: every
// `#include "..."` of the tree (and every `#include <...>`, since the source
// root is on the include path, so `<call/DoorState.h>` finds the same file)
// is read and must point to the including room itself or to a room below
// it; a header of the system belongs to no room. The rooms, bottom up:
//
//   text  <-  os  <-  console, link  <-  monitor, node  <-  gamedata  <-  call
//   <-  spy  <-  tools, bench  <-  fuzz
//
// Rooms of one rank do not include each other (the console and the link,
// the monitor and the node, tools and bench). A test folder tests/<room>/
// (and tests/programs/<room>/) sits on its room's rank, tests/process/
// (tests that run the built door) on spy's; the fakes and fixtures of
// tests/support/ serve every test, and what a test links says what it may
// use of them. No file circle either: a source file (a header with its
// .cpp counts as one) never reaches itself through its includes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    std::string folder;  // relative to the source root
    int rank;            // a folder may include folders of lower rank
};

const std::vector<Layer> kLayers = {
    {"text", 0},     {"os", 1},   {"console", 2}, {"link", 2},  {"monitor", 3}, {"node", 3},
    {"gamedata", 4}, {"call", 5}, {"spy", 6},     {"tools", 7}, {"bench", 7},   {"fuzz", 8},
};

// Test folders that hold no room's tests: where they sit.
const std::map<std::string, std::string> kTestFolders = {
    {"process", "spy"},
};

// The layer of a source path (relative, with forward slashes); none for a
// path outside every layer.
std::optional<Layer> LayerOf(const std::string& path) {
    for (const Layer& layer : kLayers) {
        if (path.rfind(layer.folder + "/", 0) == 0) {
            return layer;
        }
    }
    return std::nullopt;
}

// The room whose rank tests/<folder>/... or tests/programs/<folder>/... has;
// empty for other paths.
std::string TestedFolder(const std::string& path) {
    static const std::regex kTest(R"(^tests/(?:programs/)?([a-z0-9]+)/)");
    std::smatch m;
    if (!std::regex_search(path, m, kTest)) {
        return {};
    }
    const auto other = kTestFolders.find(m[1].str());
    return other != kTestFolders.end() ? other->second : m[1].str();
}

bool MayInclude(const Layer& from, const Layer& to) {
    return from.folder == to.folder || to.rank < from.rank;
}

// Whether `file` may include `target` (both relative to the source root).
// A test may include what its folder may include, its folder itself, and the
// test helpers of folders it may include.
bool IncludeAllowed(const std::string& file, const std::string& target) {
    std::string from = file;
    std::string to = target;
    if (target.rfind("tests/support/", 0) == 0 || file.rfind("tests/support/", 0) == 0) {
        return true;  // the support folder serves every test
    }
    const std::string tested = TestedFolder(file);
    if (!tested.empty()) {
        from = tested + "/";
        const std::string helperOf = TestedFolder(target);
        if (!helperOf.empty()) {
            to = helperOf + "/";
        }
    } else if (target.rfind("tests/", 0) == 0) {
        return false;  // the program never includes a test
    }
    const std::optional<Layer> fromLayer = LayerOf(from);
    const std::optional<Layer> toLayer = LayerOf(to);
    if (!fromLayer || !toLayer) {
        return true;  // outside the layered folders (a header of the system in quotes)
    }
    return MayInclude(*fromLayer, *toLayer);
}

struct Include {
    std::string file;
    int line;
    std::string target;
};

std::vector<Include> IncludesOf(const fs::path& root, const fs::path& file) {
    static const std::regex kInclude(R"re(^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>))re");
    std::vector<Include> out;
    std::ifstream in(file);
    std::string text;
    const std::string relative = fs::relative(file, root).generic_string();
    for (int line = 1; std::getline(in, text); ++line) {
        std::smatch m;
        if (std::regex_search(text, m, kInclude)) {
            out.push_back({relative, line, m[1].matched ? m[1].str() : m[2].str()});
        }
    }
    return out;
}

// Every C++ source under the layered folders and tests/ of `root`.
std::vector<fs::path> SourcesOf(const fs::path& root) {
    std::vector<fs::path> sources;
    std::vector<std::string> tops = {"tests"};
    for (const Layer& layer : kLayers) tops.push_back(layer.folder);
    for (const std::string& top : tops) {
        if (!fs::is_directory(root / top)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) {
                sources.push_back(entry.path());
            }
        }
    }
    return sources;
}

// Every include of the C++ sources under `root` that breaks the layers.
std::vector<std::string> WrongWayIncludes(const fs::path& root) {
    std::vector<std::string> wrong;
    for (const fs::path& source : SourcesOf(root)) {
        for (const Include& inc : IncludesOf(root, source)) {
            if (!IncludeAllowed(inc.file, inc.target)) {
                wrong.push_back(inc.file + ":" + std::to_string(inc.line) + " includes \"" +
                                inc.target + "\"");
            }
        }
    }
    return wrong;
}

// A file without its extension: X.h and X.cpp are one unit.
std::string UnitOf(const std::string& path) {
    return path.substr(0, path.rfind('.'));
}

// The circles of units under `root`: each as "a -> b -> a", found once.
std::vector<std::string> FileCircles(const fs::path& root) {
    std::map<std::string, std::set<std::string>> edges;
    for (const fs::path& source : SourcesOf(root)) {
        for (const Include& inc : IncludesOf(root, source)) {
            if (fs::exists(root / inc.target) && UnitOf(inc.target) != UnitOf(inc.file)) {
                edges[UnitOf(inc.file)].insert(UnitOf(inc.target));
            }
        }
    }
    std::vector<std::string> circles;
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& unit) {
        state[unit] = 1;
        path.push_back(unit);
        for (const std::string& next : edges[unit]) {
            if (state[next] == 1) {
                std::string circle;
                for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) {
                    circle += *at + " -> ";
                }
                circles.push_back(circle + next);
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.pop_back();
        state[unit] = 2;
    };
    for (const auto& [unit, targets] : edges) {
        if (state[unit] == 0) {
            visit(unit);
        }
    }
    return circles;
}

// Both forms of include are read, so the angle form cannot slip past.
TEST(LayerTest, ReadsIncludesInQuotesAndInAngleBrackets) {
    const fs::path root = fs::temp_directory_path() / ("zevur-layers-" + std::to_string(getpid()));
    fs::create_directories(root / "link");
    std::ofstream(root / "link" / "Wrong.cpp") << "#include \"os/Clock.h\"\n"
                                                  "#include <string>\n"
                                                  "#include <call/DoorState.h>\n"
                                                  "  #  include \"console/Console.h\"\n";
    const std::vector<std::string> wrong = WrongWayIncludes(root);
    fs::remove_all(root);
    EXPECT_EQ(wrong, (std::vector<std::string>{"link/Wrong.cpp:3 includes \"call/DoorState.h\"",
                                               "link/Wrong.cpp:4 includes \"console/Console.h\""}));
}

TEST(LayerTest, EveryIncludeOfTheTreePointsDown) {
    const std::vector<std::string> wrong = WrongWayIncludes(ZEVUR_SOURCE_DIR);
    std::string listed;
    for (const std::string& w : wrong) {
        listed += "  " + w + "\n";
    }
    EXPECT_TRUE(wrong.empty()) << "includes that break the layers:\n" << listed;
}

// A circle inside one room is found as one across rooms would be.
TEST(LayerTest, FindsFileCircles) {
    const fs::path root = fs::temp_directory_path() / ("zevur-circles-" + std::to_string(getpid()));
    fs::create_directories(root / "call");
    std::ofstream(root / "call" / "A.h") << "#pragma once\n";
    std::ofstream(root / "call" / "A.cpp") << "#include \"call/A.h\"\n#include \"call/B.h\"\n";
    std::ofstream(root / "call" / "B.h") << "#pragma once\n";
    std::ofstream(root / "call" / "B.cpp") << "#include \"call/B.h\"\n#include \"call/C.h\"\n";
    std::ofstream(root / "call" / "C.h") << "#pragma once\n#include \"call/A.h\"\n";
    std::ofstream(root / "call" / "D.cpp") << "#include \"call/A.h\"\n";
    const std::vector<std::string> circles = FileCircles(root);
    fs::remove_all(root);
    EXPECT_EQ(circles, (std::vector<std::string>{"call/A -> call/B -> call/C -> call/A"}));
}

TEST(LayerTest, NoFileOfTheTreeReachesItself) {
    const std::vector<std::string> circles = FileCircles(ZEVUR_SOURCE_DIR);
    std::string listed;
    for (const std::string& c : circles) {
        listed += "  " + c + "\n";
    }
    EXPECT_TRUE(circles.empty()) << "file circles:\n" << listed;
}

// The lines of the door's own sources (not the tools') that hold `text`,
// comments left out: "file:line".
std::vector<std::string> DoorLinesHolding(const fs::path& root, const std::string& text,
                                          bool indentedOnly) {
    std::vector<std::string> found;
    for (const fs::path& source : SourcesOf(root)) {
        const std::string relative = fs::relative(source, root).generic_string();
        const std::optional<Layer> layer = LayerOf(relative);
        if (!layer || layer->rank > 6 || source.extension() != ".cpp")
            continue;
        std::ifstream in(source);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const size_t at = line.find(text);
            const size_t comment = line.find("//");
            if (at == std::string::npos || (comment != std::string::npos && comment < at))
                continue;
            if (indentedOnly && (line.empty() || line[0] != ' '))
                continue;  // a definition, not a call
            found.push_back(relative + ":" + std::to_string(number));
        }
    }
    return found;
}

// The settings are read in one place and the caller's port and the node
// are each decided by one function, called once per start; nothing else
// reads the environment (but curses' own TERM).
TEST(LayerTest, SettingsAreReadOnceAndDecidedInOnePlace) {
    for (const char* call : {"ReadSettings(", "ResolveCallerPort(", "TakeCallNode("}) {
        const std::vector<std::string> calls = DoorLinesHolding(ZEVUR_SOURCE_DIR, call, true);
        EXPECT_EQ(calls.size(), 1u) << call << " is called at " << ::testing::PrintToString(calls);
    }
    std::vector<std::string> reads = DoorLinesHolding(ZEVUR_SOURCE_DIR, "getenv(", false);
    std::erase_if(reads, [](const std::string& at) {
        return at.rfind("console/ConsoleTerminal.cpp:", 0) == 0;
    });
    EXPECT_TRUE(reads.empty()) << "the environment is read at " << ::testing::PrintToString(reads);
}

struct RuleCase {
    const char* name;
    const char* file;
    const char* target;
    bool allowed;
};

class LayerRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LayerRuleTest, Decides) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(IncludeAllowed(c.file, c.target), c.allowed) << c.file << " -> " << c.target;
}

const RuleCase kRuleCases[] = {
    {"SameRoom", "call/Output.cpp", "call/Comm.h", true},
    {"OneRoomDown", "call/KeyInput.cpp", "gamedata/Map.h", true},
    {"ManyRoomsDown", "spy/Startup.cpp", "os/ExitChain.h", true},
    {"OsIntoText", "os/CallLog.cpp", "text/Utf8Output.h", true},
    {"TextIntoOs", "text/TextFormat.cpp", "os/Clock.h", false},
    {"OsIntoConsole", "os/Clock.cpp", "console/Console.h", false},
    {"ConsoleIntoLink", "console/Console.cpp", "link/Link.h", false},
    {"LinkIntoConsole", "link/LinkOpen.cpp", "console/Console.h", false},
    {"ConsoleIntoMonitor", "console/Console.cpp", "monitor/MonitorServer.h", false},
    {"MonitorIntoConsole", "monitor/MonitorServer.cpp", "console/ScreenCell.h", true},
    {"MonitorIntoNode", "monitor/MonitorServer.cpp", "node/NodeLock.h", false},
    {"NodeIntoLink", "node/SettingNames.cpp", "link/PortBinding.h", true},
    {"GamedataIntoCall", "gamedata/GameInfo.cpp", "call/DoorState.h", false},
    {"CallIntoSpy", "call/KeyInput.cpp", "spy/SpyRecords.h", false},
    {"ToolsIntoSpy", "tools/World.cpp", "spy/SpyRecords.h", true},
    {"ToolsIntoBench", "tools/World.cpp", "bench/BenchCaller.h", false},
    {"SpyIntoTools", "spy/Startup.cpp", "tools/World.h", false},
    {"FuzzIntoTools", "fuzz/SpyFileFuzz.cpp", "tools/SpyFile.h", true},
    {"ToolsIntoFuzz", "tools/Spies.cpp", "fuzz/FuzzCheck.h", false},
    {"ProgramIntoTest", "call/Output.cpp", "tests/call/OutputCaller.h", false},
    {"TestOfItsRoom", "tests/call/KeyInputTest.cpp", "call/KeyInput.h", true},
    {"TestIntoHelperBelow", "tests/spy/MenuTest.cpp", "tests/call/OutputCaller.h", true},
    {"TestIntoRoomAbove", "tests/link/LinkCarrierTest.cpp", "call/DoorState.h", false},
    {"TestIntoHelperAbove", "tests/os/FilesTest.cpp", "tests/call/OutputCaller.h", false},
    {"TestIntoSupport", "tests/spy/MenuTest.cpp", "tests/support/MenuWorld.h", true},
    {"RoomTestIntoSupport", "tests/os/FilesTest.cpp", "tests/support/FilesTempDir.h", true},
    {"SupportIntoSpy", "tests/support/MenuWorld.h", "spy/SpyRecords.h", true},
    {"ProcessTestIntoSpy", "tests/process/DoorKillTest.cpp", "spy/SpyRecords.h", true},
    {"ProgramOfSpyTests", "tests/programs/spy/spy_node_worker.cpp", "spy/SpyRecords.h", true},
};

INSTANTIATE_TEST_SUITE_P(Includes, LayerRuleTest, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
