// What `zevur --help` and `zevur --version` print. These two words are no
// switches of the door's own: the program entry answers them before
// anything else runs, touching no file.
#pragma once

#include <string>

std::string HelpText();
std::string VersionText();
// Whether the arguments (without the program name) ask for the help or the
// version: "--help" or "--version" anywhere; the first one wins.
enum class InfoRequest { None, Help, Version };
InfoRequest InfoRequestOf(int argc, char** argv);
