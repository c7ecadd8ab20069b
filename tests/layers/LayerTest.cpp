// The layers of the source tree, checked rather than hoped: every
// `#include "..."` of the tree (and every `#include <...>`, since the source
// root is on the include path, so `<door/DoorState.h>` finds the same file)
// is read and must point to the including folder itself or to a layer below
// it; a header of the system belongs to no layer. The layers, bottom up:
//
//   platform  <-  platform/console, platform/link  <-  util  <-  gamedata
//   <-  term  <-  door  <-  spy  <-  tools, bench  <-  fuzz
//
// The console and the link do not include each other, nor do tools and
// bench; the fuzz targets sit on top, since the tools read outside input too. A test folder
// tests/<folder>/ (and tests/programs/<folder>/) sits on its folder's layer; tests/platform/ covers
// all three platform libraries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    std::string folder;  // relative to the source root
    int rank;            // a folder may include folders of lower rank
};

// Longest prefix first, so that platform/console is not taken for platform.
const std::vector<Layer> kLayers = {
    {"platform/console", 1},
    {"platform/link", 1},
    {"platform", 0},
    {"util", 2},
    {"gamedata", 3},
    {"term", 4},
    {"door", 5},
    {"spy", 6},
    {"tools", 7},
    {"bench", 7},
    {"fuzz", 8},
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

// The folder of tests/<folder>/... or tests/programs/<folder>/...; empty for
// other paths.
std::string TestedFolder(const std::string& path) {
    static const std::regex kTest(R"(^tests/(?:programs/)?([a-z0-9]+)/)");
    std::smatch m;
    return std::regex_search(path, m, kTest) ? m[1].str() : std::string();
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
    const std::string tested = TestedFolder(file);
    if (!tested.empty()) {
        if (tested == "platform" && to.rfind("platform/", 0) == 0) {
            return true;
        }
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

// Every include of the C++ sources under `root` that breaks the layers.
std::vector<std::string> WrongWayIncludes(const fs::path& root) {
    std::vector<std::string> wrong;
    for (const std::string top : {"platform", "util", "gamedata", "term", "door", "spy", "tools",
                                  "bench", "fuzz", "tests"}) {
        if (!fs::is_directory(root / top)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
                continue;
            }
            for (const Include& inc : IncludesOf(root, entry.path())) {
                if (!IncludeAllowed(inc.file, inc.target)) {
                    wrong.push_back(inc.file + ":" + std::to_string(inc.line) + " includes \"" +
                                    inc.target + "\"");
                }
            }
        }
    }
    return wrong;
}

// Both forms of include are read, so the angle form cannot slip past.
TEST(LayerTest, ReadsIncludesInQuotesAndInAngleBrackets) {
    const fs::path root = fs::temp_directory_path() / ("zevur-layers-" + std::to_string(getpid()));
    fs::create_directories(root / "term");
    std::ofstream(root / "term" / "Wrong.cpp") << "#include \"term/Output.h\"\n"
                                                  "#include <string>\n"
                                                  "#include <door/DoorState.h>\n"
                                                  "  #  include \"door/KeyInput.h\"\n";
    const std::vector<std::string> wrong = WrongWayIncludes(root);
    fs::remove_all(root);
    EXPECT_EQ(wrong, (std::vector<std::string>{"term/Wrong.cpp:3 includes \"door/DoorState.h\"",
                                               "term/Wrong.cpp:4 includes \"door/KeyInput.h\""}));
}

TEST(LayerTest, EveryIncludeOfTheTreePointsDown) {
    const std::vector<std::string> wrong = WrongWayIncludes(ZEVUR_SOURCE_DIR);
    std::string listed;
    for (const std::string& w : wrong) {
        listed += "  " + w + "\n";
    }
    EXPECT_TRUE(wrong.empty()) << "includes that break the layers:\n" << listed;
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
    {"SameFolder", "term/Output.cpp", "term/Comm.h", true},
    {"OneLayerDown", "door/KeyInput.cpp", "term/Output.h", true},
    {"ManyLayersDown", "spy/Startup.cpp", "platform/ExitChain.h", true},
    {"TermIntoDoor", "term/Output.cpp", "door/DoorState.h", false},
    {"UtilIntoGamedata", "util/Random.cpp", "gamedata/Map.h", false},
    {"PlatformIntoConsole", "platform/Clock.cpp", "platform/console/Console.h", false},
    {"ConsoleIntoPlatform", "platform/console/KeyDecoder.cpp", "platform/Cp437.h", true},
    {"ConsoleIntoLink", "platform/console/Console.cpp", "platform/link/Link.h", false},
    {"LinkIntoConsole", "platform/link/LinkOpen.cpp", "platform/console/Console.h", false},
    {"UtilIntoConsole", "util/DisplayAdapter.cpp", "platform/console/Console.h", true},
    {"ToolsIntoSpy", "tools/World.cpp", "spy/SpyRecords.h", true},
    {"ToolsIntoBench", "tools/World.cpp", "bench/BenchCaller.h", false},
    {"SpyIntoTools", "spy/Startup.cpp", "tools/World.h", false},
    {"FuzzIntoSpy", "fuzz/SpyRecordFuzz.cpp", "spy/SpyRecords.h", true},
    {"FuzzIntoTools", "fuzz/SpyFileFuzz.cpp", "tools/SpyFile.h", true},
    {"ToolsIntoFuzz", "tools/Spies.cpp", "fuzz/FuzzCheck.h", false},
    {"ProgramIntoTest", "term/Output.cpp", "tests/term/OutputCaller.h", false},
    {"TestOfItsFolder", "tests/door/KeyInputTest.cpp", "door/KeyInput.h", true},
    {"TestIntoHelperBelow", "tests/door/SysopKeysTest.cpp", "tests/term/OutputCaller.h", true},
    {"TestIntoLayerAbove", "tests/term/OutputTest.cpp", "door/DoorState.h", false},
    {"TestIntoHelperAbove", "tests/term/OutputTest.cpp", "tests/door/DoorTestSupport.h", false},
    {"PlatformTestIntoLink", "tests/platform/LinkCarrierTest.cpp", "platform/link/Link.h", true},
    {"ProgramOfSpyTests", "tests/programs/spy/spy_node_worker.cpp", "spy/SpyRecords.h", true},
};

INSTANTIATE_TEST_SUITE_P(Includes, LayerRuleTest, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
