// The environment variables the door reads, and the ones that only look
// like them: a port binding in the wrong case or with a typo (zevur_com1,
// ZEVUR_COM_1, ZEVUR_CMO1) is never read, so the door says so instead of
// silently taking the default.
#pragma once

#include <string>
#include <vector>

struct MisspelledSetting {
    std::string name;   // as it stands in the environment
    std::string meant;  // the name the door reads, e.g. ZEVUR_COM1
};

// Variables of `environment` (NAME=value strings, null-terminated) whose
// names come close to one the door reads without being it.
std::vector<MisspelledSetting> MisspelledSettings(char* const* environment);
// "environment variable zevur_com1 is not read (the door reads ZEVUR_COM1)"
std::string MisspelledSettingWarning(const MisspelledSetting& setting);
