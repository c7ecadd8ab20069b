// The one DoorState of the run.
#include "door/DoorState.h"

DoorStateRecord DoorState;

void ResetDoorState() { DoorState = DoorStateRecord{}; }
