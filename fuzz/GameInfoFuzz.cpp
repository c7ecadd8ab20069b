// The game info parser on any file the host game (or anyone) may leave: it
// never crashes (a number line that holds no number is run-time error 106),
// and what the door writes back is in normal form, which reads back to the
// same record and is written again byte for byte.
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "gamedata/GameInfo.h"
#include "os/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    GameInfoRecord info;
    try {
        info = ParseGameInfo(bytes);
    } catch (const RuntimeError& error) {
        FUZZ_CHECK(error.code == kErrorBadNumber);
        return 0;
    }
    const std::string normal = FormatGameInfo(info);
    GameInfoRecord again;
    try {
        again = ParseGameInfo(normal);
    } catch (const RuntimeError&) {
        FUZZ_CHECK(false && "the normal form does not read back");
    }
    FUZZ_CHECK(FormatGameInfo(again) == normal);
    return 0;
}
