// Program entry of zevur-monitor.
#include "tools/Monitor.h"

int main(int argc, char** argv) {
    return RunZevurMonitor(argc, argv);
}
