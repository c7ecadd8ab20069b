// Upper case, spaces removed, a trailing backslash.
#include "text/TextEdits.h"

// Returns edited copies and leaves the argument alone. Only ASCII a-z and the space character are
// touched, so code page 437 letters and tabs pass unchanged.
std::string UpperCaseText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string RemoveSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ')
            out += c;
    }
    return out;
}

std::string AddTrailingBackslash(std::string_view path) {
    std::string out(path);
    // An empty path becomes a lone backslash.
    if (out.empty() || out.back() != '\\')
        out += '\\';
    return out;
}
