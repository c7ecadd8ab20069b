// The display-adapter test of start-up.
#pragma once

class Console;

// Decides `console.colorScreen`: which screen memory the text screen is read
// back from. Run once at start-up.
void DetectDisplayAdapter(Console& console);
