// Which arguments ask for the help or the version instead of a call.
#include <gtest/gtest.h>

#include "spy/HelpText.h"

namespace {

InfoRequest RequestOf(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string program = "zevur";
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return InfoRequestOf(static_cast<int>(args.size() + 1), argv.data());
}

TEST(HelpText, InfoRequests) {
    EXPECT_EQ(RequestOf({}), InfoRequest::None);
    EXPECT_EQ(RequestOf({"/N1", "/DEBUG"}), InfoRequest::None);
    EXPECT_EQ(RequestOf({"--help"}), InfoRequest::Help);
    EXPECT_EQ(RequestOf({"/N1", "--version"}), InfoRequest::Version);
    EXPECT_EQ(RequestOf({"--version", "--help"}), InfoRequest::Version);
    // Door switches that merely start alike are switches of the door.
    EXPECT_EQ(RequestOf({"-help"}), InfoRequest::None);
    EXPECT_EQ(RequestOf({"/HELP"}), InfoRequest::None);
}

TEST(HelpText, VersionIsTheModulesVersion) {
    EXPECT_EQ(VersionText(), "zevur 1.00\n");
}

}  // namespace
