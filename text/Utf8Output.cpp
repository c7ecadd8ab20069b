// Code page 437 bytes into UTF-8 text.
#include "text/Utf8Output.h"

#include "text/Cp437.h"

// Builds UTF-8 by hand: the size of the code point picks one to four bytes, the lead byte takes
// the top bits and each later byte the next six. The code page 437 converter copies ASCII and
// sends other bytes through the glyph table to this encoder.
void AppendUtf8(char32_t u, std::string& out) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        // U+2588 takes this branch and gives E2 96 88.
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

void AppendCp437AsUtf8(const uint8_t* data, size_t count, std::string& out) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            AppendUtf8(Cp437ToUnicode(b), out);
        }
    }
}
