// The one TermState of the run.
#include "term/TermState.h"

TermStateRecord TermState;

void ResetTermState() {
    TermState = TermStateRecord{};
}
