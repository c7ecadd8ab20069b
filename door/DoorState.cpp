// The one DoorState of the run.
#include "door/DoorState.h"

#include "term/TermState.h"

DoorStateRecord DoorState;

void ResetDoorState() {
    DoorState = DoorStateRecord{};
    ResetTermState();
}
