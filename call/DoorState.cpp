// The one DoorState of the run.
#include "call/DoorState.h"

#include "call/TermState.h"

DoorStateRecord DoorState;

void ResetDoorState() {
    DoorState = DoorStateRecord{};
    ResetTermState();
}
