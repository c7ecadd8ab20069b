// Code page 437, the character set of the PC text screen: the Unicode glyph
// of every byte, and the way back for characters typed on a UTF-8 terminal.
#pragma once

#include <cstdint>
#include <optional>

// The glyph that byte `c` shows on the PC screen. Byte 0 shows as a blank,
// 1-31 and 127 as the symbols the PC's character generator draws for them.
char32_t Cp437ToUnicode(uint8_t c);

// The byte whose glyph is `u`, when code page 437 has one. The control-range
// symbols (smileys, arrows...) are not mapped back: typed, they are no key.
std::optional<uint8_t> UnicodeToCp437(char32_t u);
