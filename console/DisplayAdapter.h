// The display-adapter test of start-up.
#pragma once

// The text screen can be read back from the colour memory (true) or the
// monochrome memory (false); on this console the model stands for the
// colour memory. Decided once by DetectDisplayAdapter at start-up.
extern bool ColorScreen;
void DetectDisplayAdapter();
