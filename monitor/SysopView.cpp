// The console model's two renderers side by side: the local terminal and the
// monitors' sockets.
#include "monitor/SysopView.h"

#include "console/Console.h"
#include "monitor/MonitorServer.h"

void SysopViewRefresh() {
    ConsoleRefresh();
    MonitorServerDraw(ConsoleScreenCells(), ConsoleScreenColumn(), ConsoleScreenRow());
}

void SysopViewShutdown() {
    SysopViewRefresh();
    MonitorServerStop();
    ConsoleShutdown();
}
