// Program entry of zevur-spies.
#include "tools/Spies.h"

int main(int argc, char** argv) {
    return RunZevurSpies(argc, argv);
}
