// The caller's key decoder: a table-free scan of the two sequence forms,
// CSI (ESC [ ... final) and SS3 (ESC O letter).
#include "link/CallerEditingKeys.h"

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kBackspace = 8;
// A sequence longer than this is no key: its Esc is taken alone.
constexpr size_t kLongestSequence = 32;

bool IsFinal(uint8_t c) {
    return c >= 0x40 && c <= 0x7E;
}
// The final bytes of the CSI sequences that keys send: arrows (A-D), the
// keypad's 5 (E, G), End (F), Home (H), F1-F4 with modifiers (P, Q, S),
// Shift-Tab (Z) and the VT keys ESC [ n ~ (Insert, Delete, Home, End, Page
// Up and Down, F5 on). A terminal's answers end otherwise (a cursor report in
// R, attributes in c, status in n) and pass unchanged, as before.
bool IsKeyFinal(uint8_t c) {
    return (c >= 'A' && c <= 'H') || c == 'P' || c == 'Q' || c == 'S' || c == 'Z' || c == '~';
}
// SS3 keys: arrows, End, Home, F1-F4.
bool IsSs3Key(uint8_t c) {
    return (c >= 'A' && c <= 'D') || c == 'F' || c == 'H' || (c >= 'P' && c <= 'S');
}
bool IsParameter(uint8_t c) {
    return c >= 0x30 && c <= 0x3F;
}
bool IsIntermediate(uint8_t c) {
    return c >= 0x20 && c <= 0x2F;
}

CallerKeyResult Key(size_t length, uint8_t key) {
    return {CallerKeyStatus::Key, length, key};
}
CallerKeyResult Dropped(size_t length) {
    return {CallerKeyStatus::Dropped, length, 0};
}
CallerKeyResult Partial() {
    return {CallerKeyStatus::Partial, 0, 0};
}

// A sequence cut short: its end has not come in time, or a byte that no
// sequence holds follows; the Esc is the Esc key, the rest plain bytes.
CallerKeyResult Unfinished(bool timedOut) {
    return timedOut ? Key(1, kEsc) : Partial();
}

CallerKeyResult DecodeCsi(std::string_view bytes, bool timedOut) {
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (bytes.size() >= 3 && bytes[2] == '[') {
        if (bytes.size() == 3)
            return Unfinished(timedOut);
        const uint8_t c = static_cast<uint8_t>(bytes[3]);
        return c >= 'A' && c <= 'E' ? Dropped(4) : Key(1, kEsc);
    }
    for (size_t i = 2; i < bytes.size() && i < kLongestSequence; ++i) {
        const uint8_t c = static_cast<uint8_t>(bytes[i]);
        if (IsFinal(c)) {
            const std::string_view sequence = bytes.substr(0, i + 1);
            if (sequence == "\x1b[3~")
                return Key(i + 1, kBackspace);
            return IsKeyFinal(c) ? Dropped(i + 1) : Key(1, kEsc);
        }
        if (!IsParameter(c) && !IsIntermediate(c))
            return Key(1, kEsc);
    }
    if (bytes.size() >= kLongestSequence)
        return Key(1, kEsc);
    return Unfinished(timedOut);
}

}  // namespace

CallerKeyResult DecodeCallerKey(std::string_view bytes, int msSinceLastByte) {
    const uint8_t first = static_cast<uint8_t>(bytes[0]);
    if (first != kEsc)
        return Key(1, first);
    const bool timedOut = msSinceLastByte >= kCallerEscapeMs;
    if (bytes.size() == 1)
        return Unfinished(timedOut);
    switch (bytes[1]) {
        case '[':
            return DecodeCsi(bytes, timedOut);
        case 'O':
            if (bytes.size() == 2)
                return Unfinished(timedOut);
            return IsSs3Key(static_cast<uint8_t>(bytes[2])) ? Dropped(3) : Key(1, kEsc);
        default:
            return Key(1, kEsc);  // Esc, then a key of its own
    }
}

void DecodeCallerKeys(std::string& pending, int msSinceLastByte, std::string& keys) {
    size_t at = 0;
    while (at < pending.size()) {
        const CallerKeyResult result =
            DecodeCallerKey(std::string_view(pending).substr(at), msSinceLastByte);
        if (result.status == CallerKeyStatus::Partial)
            break;
        if (result.status == CallerKeyStatus::Key)
            keys += static_cast<char>(result.key);
        at += result.length;
    }
    pending.erase(0, at);
}
