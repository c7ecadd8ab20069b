// Waiting for one key of a prompt's set, with the inactivity limit, the
// three warning bells, the local status bar and the sysop's keys.
#pragma once

#include <cstdint>
#include <string_view>

struct Call;

void DoorGetKey(Call& call, std::string_view allowed);
void SpinnerStep(Call& call);
