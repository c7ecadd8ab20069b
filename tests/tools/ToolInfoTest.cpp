// The sysop tools' --help and --version, run as a sysop runs them: alone,
// first on a line that goes on, and after options that would otherwise do
// something; the version line is the door's, with the tool's name. An
// unknown option, or one of the two taken as an option's value, still fails.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/tools/ToolProcess.h"

namespace tooltest {
namespace {

struct Tool {
    const char* label;  // for the test's name
    const char* program;
    // Options that, were the request not seen, would write a world, list a
    // directory without a spy file (exit 3) or attach to a node (exit 1);
    // "@" stands for the test's directory.
    std::vector<std::string> busyOptions;
};

const Tool kTools[] = {
    {"World", "zevur-world", {"@/world", "--players", "4", "--seed", "9"}},
    {"Spies", "zevur-spies", {"--dir", "@", "--json"}},
    {"Monitor", "zevur-monitor", {"--dir", "@", "--view", "3"}},
};

struct Request {
    const char* label;
    const char* arg;
    bool version;  // else the help
};

const Request kRequests[] = {
    {"Version", "--version", true},
    {"Help", "--help", false},
    {"ShortHelp", "-h", false},
};

enum class Place { Alone, FirstOfMore, AfterOptions };

std::string PlaceLabel(Place place) {
    switch (place) {
        case Place::Alone:
            return "Alone";
        case Place::FirstOfMore:
            return "FirstOfMore";
        case Place::AfterOptions:
            return "AfterOptions";
    }
    return "";
}

void PrintTo(const Tool& tool, std::ostream* os) {
    *os << tool.program;
}
void PrintTo(const Request& request, std::ostream* os) {
    *os << request.arg;
}
void PrintTo(Place place, std::ostream* os) {
    *os << PlaceLabel(place);
}

// `options` with "@" put for `dir`.
std::vector<std::string> InDir(std::vector<std::string> options, const std::string& dir) {
    for (std::string& option : options)
        if (option.rfind('@', 0) == 0)
            option = dir + option.substr(1);
    return options;
}

// What the door answers to --version: "zevur <version>\n".
const std::string& DoorVersion() {
    static const std::string text = RunTool("zevur", {"--version"}).out;
    return text;
}

// The usage a tool shows on standard error after a bad command line's error
// line.
std::string UsageAfterError(const Tool& tool) {
    const ToolRun run = RunTool(tool.program, {"--bogus"});
    const size_t line = run.err.find('\n');
    return line == std::string::npos ? std::string() : run.err.substr(line + 1);
}

class ToolInfo : public ::testing::TestWithParam<std::tuple<Tool, Request, Place>> {};

TEST_P(ToolInfo, AnswersOnStandardOutputWithExitZeroAndDoesNothingElse) {
    const auto& [tool, request, place] = GetParam();
    TempDir dir;
    const std::vector<std::string> busy = InDir(tool.busyOptions, dir.path());
    std::vector<std::string> args;
    if (place == Place::AfterOptions)
        args = busy;
    args.push_back(request.arg);
    if (place == Place::FirstOfMore)
        args.insert(args.end(), busy.begin(), busy.end());
    // Nothing after the request is read, not even a bad option.
    if (place != Place::Alone)
        args.push_back("--bogus");

    const ToolRun run = RunTool(tool.program, args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (request.version) {
        ASSERT_EQ(DoorVersion().rfind("zevur ", 0), 0u) << DoorVersion();
        EXPECT_EQ(run.out, tool.program + DoorVersion().substr(5));
    } else {
        EXPECT_EQ(run.out.rfind(std::string("usage: ") + tool.program + " ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--help"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Exit codes:"), std::string::npos) << run.out;
        EXPECT_EQ(run.out, UsageAfterError(tool));
    }
    EXPECT_EQ(Snapshot(dir.path()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolInfo,
    ::testing::Combine(::testing::ValuesIn(kTools), ::testing::ValuesIn(kRequests),
                       ::testing::Values(Place::Alone, Place::FirstOfMore, Place::AfterOptions)),
    [](const auto& row) {
        return std::string(std::get<0>(row.param).label) + std::get<1>(row.param).label +
               PlaceLabel(std::get<2>(row.param));
    });

struct BadCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;  // "@" stands for the test's directory
    int code;
    std::string says;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolBadArguments : public ::testing::TestWithParam<BadCase> {};

TEST_P(ToolBadArguments, FailWithTheCauseAndNoAnswer) {
    const BadCase& c = GetParam();
    TempDir dir;
    const ToolRun run = RunTool(c.program, InDir(c.args, dir.path()));
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(std::string(c.program) + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(Snapshot(dir.path()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolBadArguments,
    ::testing::Values(
        // An unknown option is named as one wherever it stands, the last one
        // included (it used to be told it needs a value).
        BadCase{"WorldUnknownLast",
                "zevur-world",
                {"@/world", "--bogus"},
                2,
                "zevur-world: unknown option --bogus\nusage: zevur-world"},
        BadCase{"WorldUnknownFirst",
                "zevur-world",
                {"--bogus", "1", "@/world"},
                2,
                "unknown option --bogus\n"},
        BadCase{"WorldVersionMisspelt",
                "zevur-world",
                {"@/world", "--Version"},
                2,
                "unknown option --Version\n"},
        BadCase{"WorldVersionWithValue",
                "zevur-world",
                {"--version=1"},
                2,
                "unknown option --version=1\n"},
        BadCase{"WorldVersionAsAValue",
                "zevur-world",
                {"@/world", "--seed", "--version"},
                2,
                "--seed needs a whole number from 0 to 9223372036854775807, not \"--version\""},
        BadCase{"SpiesUnknown",
                "zevur-spies",
                {"--dir", "@", "--versions"},
                2,
                "zevur-spies: unknown argument --versions\nusage: zevur-spies"},
        BadCase{"SpiesHelpAsAValue",
                "zevur-spies",
                {"--node", "--help"},
                2,
                "--node needs a node number from 0 to 255, not \"--help\""},
        BadCase{"MonitorUnknown",
                "zevur-monitor",
                {"--dir", "@", "-v"},
                2,
                "zevur-monitor: unknown argument: -v\nusage: zevur-monitor"},
        // The directory named "--version", which is not there.
        BadCase{"MonitorVersionAsTheDirectory",
                "zevur-monitor",
                {"--dir", "--version"},
                1,
                "zevur-monitor: --version: No such file or directory"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tooltest
