// Texts of the sysop tools: the glyphs of code page 437 bytes in UTF-8 and
// JSON string literals.
#include "tools/SysopText.h"

#include <cstdint>
#include <cstdio>

#include "text/Cp437.h"
#include "text/Utf8Output.h"

std::string ShowCp437(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), out);
    return out;
}

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}
