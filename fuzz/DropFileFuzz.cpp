// A DOOR32.SYS on any bytes: it is taken (a comm type of 0, 1 or 2, and for
// a serial line or a socket a descriptor number) or refused with a reason
// that quotes nothing raw; a file made of the link that was read reads the
// same link again.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "node/DropFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Door32Link link = ParseDoor32(text);
    if (!link.ok) {
        FUZZ_CHECK(!link.error.empty());
        for (char c : link.error) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
        return 0;
    }
    FUZZ_CHECK(link.error.empty());
    const bool local = link.type == Door32CommType::Local;
    FUZZ_CHECK(local ? link.handle == -1 : link.handle >= 0);
    const std::string again = std::to_string(static_cast<int>(link.type)) + "\r\n" +
                              (local ? "0" : std::to_string(link.handle)) + "\r\n";
    const Door32Link reread = ParseDoor32(again);
    FUZZ_CHECK(reread.ok && reread.type == link.type && reread.handle == link.handle);
    return 0;
}
