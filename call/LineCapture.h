// The line capture: the line that held the cursor when the key wait was
// entered, for the chat's replay (the call's `capture`).
#pragma once

struct Call;

// Fills the call's capture from the console's cursor row.
void CaptureLine(Call& call);
