// The node's game info file KR-INFO.<node>: its 51 lines read into a GameInfoRecord
// and written back in normal form (texts cut to their capacity, numbers in
// their field's width without leading blanks, zeros or plus sign, flags as
// "Y" or "N"), so that a file already in normal form comes back byte for
// byte.
#include "gamedata/GameInfo.h"

#include <string_view>
#include <vector>

#include "os/FailureText.h"
#include "os/Files.h"
#include "text/TextFormat.h"

namespace {

constexpr char kEndOfFile = 26;

// The lines in file order. The visitor sees each field with its kind:
// Text(field, capacity), U8, I16, I32, Flag, Char.
template <class Record, class Visitor>
void VisitLines(Record& r, Visitor& v) {
    v.Text(r.InfoLine1, 4);                                        // 1
    v.Text(r.InfoLine2, 255);                                      // 2
    v.Text(r.InfoLine3, 36);                                       // 3
    v.Text(r.UserName, 36);                                        // 4
    v.U8(r.ComPort);                                               // 5
    v.I32(r.ActualBaud);                                           // 6
    v.I32(r.LockedBaud);                                           // 7
    v.I16(r.InfoLine8);                                            // 8
    v.Text(r.InfoLine9, 255);                                      // 9
    v.Flag(r.InfoFlag10);                                          // 10
    v.Text(r.InfoLine11, 36);                                      // 11
    v.Text(r.InfoLine12, 255);                                     // 12
    v.U8(r.PlayerNumber);                                          // 13
    v.Text(r.InfoLine14, 24);                                      // 14
    v.Char(r.GraphicsMode);                                        // 15
    v.U8(r.InfoLine16);                                            // 16
    v.I32(r.Money);                                                // 17
    v.U8(r.InfoLine18);                                            // 18
    v.U8(r.SecurityLevel);                                         // 19
    v.U8(r.InfoLine20);                                            // 20
    v.U8(r.InfoLine21);                                            // 21
    v.U8(r.InfoLine22);                                            // 22
    v.U8(r.InfoLine23);                                            // 23
    v.U8(r.InfoLine24);                                            // 24
    v.I32(r.InfoLine25);                                           // 25
    v.I32(r.InfoLine26);                                           // 26
    v.I32(r.InfoLine27);                                           // 27
    v.I32(r.InfoLine28);                                           // 28
    v.Flag(r.InfoFlag29);                                          // 29
    v.Text(r.MapName, 8);                                          // 30
    v.I16(r.TickMinutes);                                          // 31
    for (size_t k = 1; k <= 10; ++k) v.Text(r.SectorNames[k], 8);  // 32-41
    v.Text(r.NeutralName, 36);                                     // 42
    v.U8(r.InfoLine43);                                            // 43
    v.U8(r.InfoLine44);                                            // 44
    v.U8(r.InfoLine45);                                            // 45
    v.I32(r.InfoLine46);                                           // 46
    v.U8(r.InfoLine47);                                            // 47
    v.U8(r.InfoLine48);                                            // 48
    v.U8(r.InfoLine49);                                            // 49
    v.I32(r.CurrentTick);                                          // 50
    v.I32(r.InfoLine51);                                           // 51
}

// The lines of a DOS text file: the text ends at the first end-of-file byte
// 26; a line ends at LF, and its value at the first CR (so CR LF and a lone
// LF both end a line). Past the last line every further line is missing.
class LineReader {
  public:
    explicit LineReader(std::string_view bytes) : text_(bytes.substr(0, bytes.find(kEndOfFile))) {}

    // The next line's value, or false when the text has no more lines.
    bool Next(std::string_view& value) {
        if (at_ >= text_.size())
            return false;
        size_t lf = text_.find('\n', at_);
        size_t end = lf == std::string_view::npos ? text_.size() : lf;
        std::string_view line = text_.substr(at_, end - at_);
        value = line.substr(0, line.find('\r'));
        at_ = lf == std::string_view::npos ? text_.size() : lf + 1;
        return true;
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

// A number line: blanks skipped, the first word read as a decimal number
// with an optional sign into 32 bits, the rest of the line ignored. A word
// that is no such number is error 106. An empty or blank line reads as 0,
// as the DOS reader gives at the end of a line, so that it cannot swallow the
// next line.
int32_t ParseNumber(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    std::string_view word = line.substr(i, end - i);
    if (word.empty())
        return 0;
    bool negative = false;
    if (word[0] == '+' || word[0] == '-') {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    if (word.empty())
        RaiseRuntimeError(kErrorBadNumber);
    int64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            RaiseRuntimeError(kErrorBadNumber);
        value = value * 10 + (c - '0');
        if (value > 2147483648LL)
            RaiseRuntimeError(kErrorBadNumber);
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        RaiseRuntimeError(kErrorBadNumber);
    return static_cast<int32_t>(value);
}

class Parser {
  public:
    explicit Parser(std::string_view bytes) : lines_(bytes) {}

    void Text(std::string& field, size_t capacity) {
        std::string_view line;
        field = Next(line) ? CutTo(line, capacity) : std::string();
    }
    void U8(uint8_t& field) { field = static_cast<uint8_t>(Number()); }
    void I16(int16_t& field) { field = static_cast<int16_t>(static_cast<uint16_t>(Number())); }
    void I32(int32_t& field) { field = Number(); }
    void Flag(bool& field) {
        std::string_view line;
        field = Next(line) && line == "Y";
    }
    // The first character; a missing line reads as the end-of-file byte and
    // an empty one as the CR that ends it.
    void Char(uint8_t& field) {
        std::string_view line;
        if (!Next(line)) {
            field = kEndOfFile;
        } else {
            field = line.empty() ? '\r' : static_cast<uint8_t>(line[0]);
        }
    }

  private:
    bool Next(std::string_view& line) {
        if (ended_)
            return false;
        ended_ = !lines_.Next(line);
        if (!ended_)
            ++lineNumber_;
        return !ended_;
    }
    int32_t Number() {
        std::string_view line;
        if (!Next(line))
            return 0;
        try {
            return ParseNumber(line);
        } catch (RuntimeError& error) {
            // The reader above names the file; the line is known only here.
            error.cause = "line " + std::to_string(lineNumber_) + ": " + ReasonText(error.code);
            throw;
        }
    }

    LineReader lines_;
    bool ended_ = false;
    int lineNumber_ = 0;
};

class Formatter {
  public:
    void Text(const std::string& field, size_t capacity) { Line(CutTo(field, capacity)); }
    void U8(uint8_t field) { Line(std::to_string(static_cast<unsigned>(field))); }
    void I16(int16_t field) { Line(NumToStr(field)); }
    void I32(int32_t field) { Line(NumToStr(field)); }
    void Flag(bool field) { Line(field ? "Y" : "N"); }
    void Char(uint8_t field) { Line(std::string(1, static_cast<char>(field))); }

    std::string bytes;

  private:
    void Line(std::string_view value) {
        bytes.append(value);
        bytes.append("\r\n");
    }
};

}  // namespace

std::string GameInfoFileName(uint8_t node) {
    return "KR-INFO." + NumToStr(node);
}

GameInfoRecord ParseGameInfo(const std::string& bytes) {
    GameInfoRecord info;
    Parser parser(bytes);
    VisitLines(info, parser);
    return info;
}

std::string FormatGameInfo(const GameInfoRecord& info) {
    Formatter formatter;
    VisitLines(info, formatter);
    return formatter.bytes;
}

void ReadGameInfo(uint8_t node, GameInfoRecord& info, const DirectoryLook& here) {
    const std::string name = GameInfoFileName(node);
    std::string bytes = ReadWholeFile(name, here);
    try {
        info = ParseGameInfo(bytes);
    } catch (RuntimeError& error) {
        error.cause = "read " + ResolveFileName(name) + " " + error.cause;
        throw;
    }
}

void WriteGameInfo(uint8_t node, const GameInfoRecord& info) {
    std::string name = GameInfoFileName(node);
    ReplaceFile(name, name + ".TMP", FormatGameInfo(info));
}
