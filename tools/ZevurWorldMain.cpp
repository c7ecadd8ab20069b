// Program entry of zevur-world.
#include "tools/World.h"

int main(int argc, char** argv) {
    return RunZevurWorld(argc, argv);
}
