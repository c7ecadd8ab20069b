// The console model's two renderers side by side: the local terminal and the
// monitors' sockets.
#include "monitor/SysopView.h"

#include "console/Console.h"
#include "monitor/MonitorServer.h"

void SysopViewRefresh(Console& console) {
    console.Refresh();
    MonitorServerDraw(console.ScreenCells(), console.ScreenColumn(), console.ScreenRow());
}

void SysopViewShutdown(Console& console) {
    SysopViewRefresh(console);
    MonitorServerStop();
    console.Shutdown();
}
