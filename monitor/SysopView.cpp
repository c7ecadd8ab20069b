// The console model's two renderers side by side: the local terminal and the
// monitors' sockets.
#include "monitor/SysopView.h"

#include "console/Console.h"
#include "monitor/MonitorServer.h"

void SysopViewRefresh(Console& console, MonitorServer& monitors) {
    console.Refresh();
    // The frame is put in screen order only for someone to see: a call
    // that nobody watches keeps the rows where its scrolls left them.
    if (monitors.Connected()) {
        monitors.Draw(console.ScreenCells(), console.ScreenColumn(), console.ScreenRow());
    }
}

void SysopViewShutdown(Console& console, MonitorServer& monitors) {
    SysopViewRefresh(console, monitors);
    monitors.Stop();
    console.Shutdown();
}
