// What the sysop sees: the console model drawn on the local terminal and on
// every monitor attached, brought up to date together.
#pragma once

class Console;
class MonitorServer;

// Draws the console's changed cells and the cursor on the terminal (nothing
// headless) and sends them to the monitors watching.
void SysopViewRefresh(Console& console, MonitorServer& monitors);
// The end of the call's view: the monitors are let go and the terminal is
// put back as it was (the screen dump written first, when asked for).
void SysopViewShutdown(Console& console, MonitorServer& monitors);
