// Waiting for the next key from either side. Waits sleep in the one wait of
// the call (CallWait.h) until the next moment the loop must look at the
// clock; an idle node costs no CPU.
#pragma once

#include <cstdint>

#include "call/CallWait.h"

struct Call;

uint8_t WaitForKey(Call& call);  // 0 when it gives up
bool InputPending(Call& call);
void RaiseMustLeave(Call& call);
