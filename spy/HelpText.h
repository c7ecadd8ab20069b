// What `zevur --help` and `zevur --version` print. These two words are no
// switches of the door's own: the program entry answers them before
// anything else runs, touching no file.
#pragma once

#include <string>
#include <string_view>

std::string HelpText();
// "<program> <version>\n": the door's answer to --version (VersionText() is
// the door's own) and each sysop tool's, so that the version has one source.
std::string VersionText(std::string_view program);
std::string VersionText();
// Whether the arguments (without the program name) ask for the help or the
// version: "--help" or "--version" anywhere; the first one wins.
enum class InfoRequest { None, Help, Version };
InfoRequest InfoRequestOf(int argc, char** argv);
