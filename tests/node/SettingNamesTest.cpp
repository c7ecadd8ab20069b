// Variables that look like the door's settings without being them.
#include <gtest/gtest.h>

#include "node/SettingNames.h"
#include "node/Settings.h"

namespace {

// Covers environment variables whose names nearly match a setting, and the settings that keep the
// door from starting. The first table gives MisspelledSettings one entry at a time, and two
// further tests check the warning texts and a mixed environment. The second table goes through
// ReadSettings and compares its list of stops, where a near-miss counts only if the binding it
// resembles is unset. Each test builds its own null-ended environment array and leaves the
// process's real one alone.
struct NameCase {
    const char* test;
    std::string entry;
    std::string meant;  // "" when the variable is fine or unrelated
};

class SettingNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SettingNamesTest, Meant) {
    const NameCase& c = GetParam();
    // A copy, because the parameter is const and the array below takes pointers to writable
    // characters.
    std::string entry = c.entry;
    // The null pointer marks the end, as in the environ array of a process; without it the scan
    // would run past the array.
    char* environment[] = {entry.data(), nullptr};
    std::vector<MisspelledSetting> found = MisspelledSettings(environment);
    if (c.meant.empty()) {
        // front() is reached only when the check fails, and then the list is not empty, so the
        // message is valid.
        EXPECT_TRUE(found.empty()) << found.front().meant;
    } else {
        // Asserts and does not merely expect, since the lines below index the first element.
        ASSERT_EQ(found.size(), 1u);
        // The name is reported as written and without its value: "zevur_com1=stdio" gives
        // "zevur_com1".
        EXPECT_EQ(found[0].name, entry.substr(0, entry.find('=')));
        EXPECT_EQ(found[0].meant, c.meant);
    }
}

// Each slip is paired with the name it stands for, keeping the port number: ZEVUR_CMO2 means
// ZEVUR_COM2, and ZEVUR_COM01 loses its zero. Port 0 is odd in that name and meaning are equal,
// since the spelling is right but no such setting is read. Without a number the meaning is the
// pattern ZEVUR_COM<n>.
INSTANTIATE_TEST_SUITE_P(
    Names, SettingNamesTest,
    ::testing::Values(NameCase{"Correct", "ZEVUR_COM1=stdio", ""},
                      NameCase{"CorrectTwoDigits", "ZEVUR_COM12=fd:3", ""},
                      // A port beyond any the door uses is still named right.
                      NameCase{"CorrectLongNumber", "ZEVUR_COM99999999999=fd:3", ""},
                      NameCase{"CorrectConsole", "ZEVUR_CONSOLE=none", ""},
                      NameCase{"CorrectLog", "ZEVUR_LOG=none", ""},
                      NameCase{"Unrelated", "PATH=/bin", ""},
                      NameCase{"CharsetSetting", "ZEVUR_CHARSET1=utf8", ""},
                      NameCase{"CharsetCase", "zevur_charset2=utf8", "ZEVUR_CHARSET2"},
                      NameCase{"MonitorDir", "ZEVUR_MONITOR_DIR=/tmp/m", ""},
                      NameCase{"SharedLockWait", "ZEVUR_SHARED_LOCK_WAIT=30", ""},
                      NameCase{"SharedLockWaitTypo", "ZEVUR_SHARED_LOCK_WIAT=30",
                               "ZEVUR_SHARED_LOCK_WAIT"},
                      NameCase{"LowerCase", "zevur_com1=stdio", "ZEVUR_COM1"},
                      NameCase{"ExtraUnderscore", "ZEVUR_COM_1=stdio", "ZEVUR_COM1"},
                      NameCase{"LeadingZero", "ZEVUR_COM01=stdio", "ZEVUR_COM1"},
                      NameCase{"PortZero", "ZEVUR_COM0=stdio", "ZEVUR_COM0"},
                      NameCase{"CharsetPortZero", "ZEVUR_CHARSET0=utf8", "ZEVUR_CHARSET0"},
                      NameCase{"SwappedLetters", "ZEVUR_CMO2=/dev/ttyS1", "ZEVUR_COM2"},
                      NameCase{"WrongLetter", "ZEVUR_CON1=stdio", "ZEVUR_COM1"},
                      NameCase{"MissingLetter", "ZEVR_COM1=stdio", "ZEVUR_COM1"},
                      NameCase{"Hyphen", "ZEVUR-COM3=stdio", "ZEVUR_COM3"},
                      NameCase{"NoNumber", "ZEVUR_COM=stdio", "ZEVUR_COM<n>"},
                      NameCase{"ConsoleCase", "zevur_console=none", "ZEVUR_CONSOLE"},
                      NameCase{"ConsoleTypo", "ZEVUR_CONSOL=none", "ZEVUR_CONSOLE"},
                      NameCase{"LogCase", "Zevur_Log=/tmp/x", "ZEVUR_LOG"}),
    [](const ::testing::TestParamInfo<NameCase>& row) { return row.param.test; });

TEST(SettingNames, WarningNamesBoth) {
    EXPECT_EQ(MisspelledSettingWarning({"zevur_com1", "ZEVUR_COM1"}),
              "environment variable zevur_com1 is not read (the door reads ZEVUR_COM1)");
    // Equal name and meaning select the port 0 wording; the usual one would say that ZEVUR_COM0 is
    // not read because the door reads ZEVUR_COM0.
    EXPECT_EQ(MisspelledSettingWarning({"ZEVUR_COM0", "ZEVUR_COM0"}),
              "environment variable ZEVUR_COM0 is not read (the door reads ZEVUR_COM1 and up; "
              "port 0 is the local console)");
    EXPECT_EQ(MisspelledSettingWarning({"ZEVUR_CHARSET0", "ZEVUR_CHARSET0"}),
              "environment variable ZEVUR_CHARSET0 is not read (the door reads ZEVUR_CHARSET1 "
              "and up; port 0 is the local console)");
}

// Finds come in the order of the environment, and the unrelated HOME between them neither ends the
// scan nor leaves a gap.
TEST(SettingNames, EveryMisspellingOfAnEnvironmentIsFound) {
    std::string a = "zevur_com1=stdio", b = "HOME=/root", c = "ZEVUR_COM_2=fd:3";
    char* environment[] = {a.data(), b.data(), c.data(), nullptr};
    std::vector<MisspelledSetting> found = MisspelledSettings(environment);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "zevur_com1");
    EXPECT_EQ(found[1].name, "ZEVUR_COM_2");
}

}  // namespace

namespace {

// One environment with the exact texts that must stop the start.
struct StopCase {
    const char* test;
    std::vector<std::string> environment;
    std::vector<std::string> stops;  // the texts, in order; none when the start may go on
};

class SettingsThatStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(SettingsThatStopTest, Texts) {
    std::vector<std::string> entries = GetParam().environment;
    std::vector<char*> environment;
    // By reference, so that the pointers lead into entries, which outlives the call; a copy made
    // for each turn would leave them dangling.
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    EXPECT_EQ(ReadSettings({}, environment.data()).stops, GetParam().stops);
}

// Kept in one place because several rows expect this ending behind the variable and its value.
const char* const kNotABinding =
    "not a binding: use stdio, fd:<n>, door32 or a device path such as /dev/ttyUSB0";

// The default device is numbered one below the port, so COM3 would take /dev/ttyS2.
// ZEVUR_COM5=stdio,noflow fails for its option and not for the binding itself, and an empty value
// is an error, not the same as unset. In BothKinds the near-miss comes first although it stands
// second in the environment: near-misses are listed before bad values.
INSTANTIATE_TEST_SUITE_P(
    Environments, SettingsThatStopTest,
    ::testing::Values(
        StopCase{"NothingSet", {"PATH=/bin"}, {}},
        StopCase{"GoodBindings",
                 {"ZEVUR_COM1=stdio", "ZEVUR_COM2=fd:3", "ZEVUR_COM3=/dev/ttyUSB0,noflow",
                  "ZEVUR_COM4=door32"},
                 {}},
        StopCase{"NearMissOfUnsetBinding",
                 {"zevur_com1=fd:3"},
                 {"zevur_com1 is set, but the door reads ZEVUR_COM1, which is unset: COM1 would "
                  "take its default device /dev/ttyS0"}},
        StopCase{"NearMissWithLeadingZero",
                 {"ZEVUR_COM03=stdio"},
                 {"ZEVUR_COM03 is set, but the door reads ZEVUR_COM3, which is unset: COM3 would "
                  "take its default device /dev/ttyS2"}},
        // Beside the binding it resembles a near-miss only warns.
        StopCase{"NearMissBesideItsBinding", {"zevur_com1=fd:3", "ZEVUR_COM1=stdio"}, {}},
        // Port 0 and a name without a number are no binding: warnings only.
        StopCase{"NearMissOfPortZero", {"ZEVUR_COM0=stdio"}, {}},
        StopCase{"NearMissWithoutNumber", {"ZEVUR_COM=stdio"}, {}},
        StopCase{"NearMissOfOtherSetting", {"zevur_console=none", "ZEVUR_CHARSE1=utf8"}, {}},
        StopCase{"ValueIsNoBinding",
                 {"ZEVUR_COM1=FD:3", "ZEVUR_COM2=fd:abc", "ZEVUR_COM5=stdio,noflow"},
                 {std::string("ZEVUR_COM1=FD:3: ") + kNotABinding,
                  "ZEVUR_COM2=fd:abc: fd: takes the number of an open descriptor",
                  "ZEVUR_COM5=stdio,noflow: options are for a device path only"}},
        StopCase{"EmptyValue", {"ZEVUR_COM1="}, {std::string("ZEVUR_COM1=: ") + kNotABinding}},
        StopCase{"BothKinds",
                 {"ZEVUR_COM2=socket", "zevur_com1=stdio"},
                 {"zevur_com1 is set, but the door reads ZEVUR_COM1, which is unset: COM1 would "
                  "take its default device /dev/ttyS0",
                  std::string("ZEVUR_COM2=socket: ") + kNotABinding}}),
    [](const ::testing::TestParamInfo<StopCase>& row) { return row.param.test; });

}  // namespace
