// The one TermState of the run.
#include "call/TermState.h"

TermStateRecord TermState;

void ResetTermState() {
    TermState = TermStateRecord{};
}
