// zevur-world: writes a consistent sample host-game world into a directory.
#pragma once

int RunZevurWorld(int argc, char** argv);
