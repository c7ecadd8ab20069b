// The console model's two renderers side by side: the local terminal and the
// monitors' sockets.
#include "monitor/SysopView.h"

#include "console/Console.h"
#include "monitor/MonitorServer.h"

void SysopViewRefresh(Console& console, MonitorServer& monitors) {
    console.Refresh();
    monitors.Draw(console.ScreenCells(), console.ScreenColumn(), console.ScreenRow());
}

void SysopViewShutdown(Console& console, MonitorServer& monitors) {
    SysopViewRefresh(console, monitors);
    monitors.Stop();
    console.Shutdown();
}
