// zevur-spies: lists, checks and repairs ZEVUR.DAT of a game directory.
#pragma once

int RunZevurSpies(int argc, char** argv);
