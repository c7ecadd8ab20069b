// The status bar's pages of the module, filled at start-up and before every
// prompt of the command menu.
#pragma once

struct Call;

inline constexpr const char* ModuleVersion = "1.00";

// Page 1: the module banner and "Alt-C - Chat w/ <caller>"; page 6: "exit";
// the others empty.
void FillStatusPages(Call& call);
