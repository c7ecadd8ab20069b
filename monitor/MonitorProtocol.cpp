// Encoding and decoding of the door-monitor messages (layout in
// MonitorProtocol.h): whole messages out, a stream splitter and payload
// checks in. Field by field, offsets in order.
#include "monitor/MonitorProtocol.h"

#include <algorithm>

namespace {

// Counts cells, not bytes: 80 x 25 gives 2000, and at two bytes a cell plus the two cursor bytes
// that makes the 4002 of kMonitorFramePayload.
constexpr size_t kCells = static_cast<size_t>(kScreenColumns) * kScreenRows;
constexpr size_t kHelloSize = 8;
constexpr size_t kAttachSize = 7;
constexpr size_t kInfoFixedSize = 12;  // node .. idle seconds
constexpr size_t kRunHeaderSize = 3;
// Leaving a gap of this many unchanged cells inside one run costs no more
// than starting a new run.
constexpr int kMergeGap = 1;

// No bounds check here or in the two readers below, so a decoder has to compare the payload size
// first. The cast keeps a character of 0x80 or above from turning negative when it is widened or
// shifted.
uint8_t Byte(std::string_view s, size_t off) {
    return static_cast<uint8_t>(s[off]);
}
uint16_t GetU16(std::string_view s, size_t off) {
    return static_cast<uint16_t>(Byte(s, off) | (Byte(s, off + 1) << 8));
}
uint32_t GetU32(std::string_view s, size_t off) {
    return static_cast<uint32_t>(Byte(s, off)) | (static_cast<uint32_t>(Byte(s, off + 1)) << 8) |
           (static_cast<uint32_t>(Byte(s, off + 2)) << 16) |
           (static_cast<uint32_t>(Byte(s, off + 3)) << 24);
}
void PutU8(std::string& s, uint8_t v) {
    s += static_cast<char>(v);
}
void PutU16(std::string& s, uint16_t v) {
    PutU8(s, static_cast<uint8_t>(v));
    PutU8(s, static_cast<uint8_t>(v >> 8));
}
void PutU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) PutU8(s, static_cast<uint8_t>(v >> (8 * i)));
}

// The length field has 16 bits and nothing here checks the payload against it or against
// kMonitorMaxPayload; the encoders keep within bounds themselves. The largest payload they build
// is a Frame, 4002 bytes against a limit of 4096.
std::string Message(MonitorType type, std::string_view payload) {
    std::string m;
    m.reserve(kMonitorHeaderSize + payload.size());
    PutU8(m, static_cast<uint8_t>(type));
    PutU16(m, static_cast<uint16_t>(payload.size()));
    m += payload;
    return m;
}

// The enum has a fixed underlying type, so casting any byte to it is well defined and the switch
// does the filtering. A new message type must be added here too, or MonitorReader::Next breaks the
// stream when it arrives.
bool KnownType(uint8_t t) {
    switch (static_cast<MonitorType>(t)) {
        case MonitorType::Hello:
        case MonitorType::Info:
        case MonitorType::Frame:
        case MonitorType::Changes:
        case MonitorType::Bye:
        case MonitorType::Refused:
        case MonitorType::Attach:
        case MonitorType::Keys:
            return true;
    }
    return false;
}

// Turns a 1-based position into a 0-based offset, row by row: column 1, row 1 gives 0, and column
// 80, row 25 gives 24 * 80 + 79 = 1999. Positions must be checked beforehand.
size_t Index(int column, int row) {
    return static_cast<size_t>(row - 1) * kScreenColumns + static_cast<size_t>(column - 1);
}

bool SameCell(const ScreenCell& a, const ScreenCell& b) {
    return a.ch == b.ch && a.attr == b.attr;
}

// Clamped because the receiving side refuses the whole payload when CursorValid fails; a cursor at
// column 0 or 81 would otherwise cost the monitor its screen update.
void PutCursor(std::string& s, const MonitorScreen& screen) {
    PutU8(s, static_cast<uint8_t>(std::clamp(screen.cursorColumn, 1, kScreenColumns)));
    PutU8(s, static_cast<uint8_t>(std::clamp(screen.cursorRow, 1, kScreenRows)));
}

bool CursorValid(int column, int row) {
    return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

void PutCells(std::string& s, const ScreenFrame& cells, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
        PutU8(s, cells[i].ch);
        PutU8(s, cells[i].attr);
    }
}

}  // namespace

std::string EncodeMonitorHello() {
    std::string p;
    p += kMonitorMagic;                  // 0
    PutU16(p, kMonitorProtocolVersion);  // 4
    PutU8(p, kScreenColumns);            // 6
    PutU8(p, kScreenRows);               // 7
    return Message(MonitorType::Hello, p);
}

std::string EncodeMonitorInfo(const MonitorInfo& info) {
    std::string p;
    PutU8(p, info.node);          // 0
    PutU16(p, info.year);         // 1
    PutU8(p, info.month);         // 3
    PutU8(p, info.day);           // 4
    PutU8(p, info.hour);          // 5
    PutU8(p, info.minute);        // 6
    PutU8(p, info.second);        // 7
    PutU32(p, info.idleSeconds);  // 8
    // Cutting to 40 bytes here, and the caller to 36 below, keeps both lengths within one byte and
    // within what DecodeMonitorInfo accepts. An empty text still writes its length byte, 0.
    const std::string_view link = std::string_view(info.link).substr(0, kMonitorMaxLinkText);
    PutU8(p, static_cast<uint8_t>(link.size()));  // 12
    p += link;
    const std::string_view caller = std::string_view(info.caller).substr(0, kMonitorMaxCaller);
    PutU8(p, static_cast<uint8_t>(caller.size()));
    p += caller;
    return Message(MonitorType::Info, p);
}

std::string EncodeMonitorFrame(const MonitorScreen& screen) {
    std::string p;
    p.reserve(kMonitorFramePayload);
    PutCursor(p, screen);
    PutCells(p, screen.cells, 0, kCells);
    return Message(MonitorType::Frame, p);
}

// Compares row by row and writes runs of changed cells. `last` must be what the monitor shows now,
// since cells found equal are not sent and a difference missed here stays on its screen.
std::string EncodeMonitorChanges(const MonitorScreen& last, const MonitorScreen& next) {
    std::string p;
    PutCursor(p, next);
    for (int row = 1; row <= kScreenRows; ++row) {
        int column = 1;
        while (column <= kScreenColumns) {
            if (SameCell(last.cells[Index(column, row)], next.cells[Index(column, row)])) {
                ++column;
                continue;
            }
            // A run from here to the last changed cell that is followed by
            // no more than kMergeGap unchanged ones.
            const int first = column;
            int end = column;  // last changed cell of the run
            // With changes at columns 5 and 7, c = 7 is 2 past end = 5, so both join one run and
            // the unchanged cell 6 goes along for 2 bytes instead of a new 3-byte header. With
            // changes at 5 and 8 the loop stops at c = 8, 3 past the end, and 8 starts its own
            // run.
            for (int c = column + 1; c <= kScreenColumns && c - end <= kMergeGap + 1; ++c) {
                if (!SameCell(last.cells[Index(c, row)], next.cells[Index(c, row)])) {
                    end = c;
                }
            }
            const int count = end - first + 1;
            PutU8(p, static_cast<uint8_t>(row));
            PutU8(p, static_cast<uint8_t>(first));
            PutU8(p, static_cast<uint8_t>(count));
            PutCells(p, next.cells, Index(first, row), static_cast<size_t>(count));
            // Resumes right after the last changed cell, not where the look-ahead stopped, so a
            // change just beyond the gap is still found.
            column = end + 1;
        }
    }
    const bool cursorMoved =
        last.cursorColumn != next.cursorColumn || last.cursorRow != next.cursorRow;
    // Two bytes mean the cursor alone was written and no run. A moved cursor still goes out, as a
    // Changes message without runs.
    if (p.size() == 2 && !cursorMoved) {
        return {};
    }
    // If every cell changed, each row would take 3 + 160 = 163 bytes, 4077 in total with the
    // cursor, so the 4002-byte Frame is smaller. At equal size the Frame is taken as well.
    if (p.size() >= kMonitorFramePayload) {
        return EncodeMonitorFrame(next);
    }
    return Message(MonitorType::Changes, p);
}

std::string EncodeMonitorBye() {
    // Built by count because a string made from the literal "\0" would be empty, and
    // DecodeMonitorByte wants exactly one byte.
    return Message(MonitorType::Bye, std::string(1, '\0'));
}

std::string EncodeMonitorRefused(MonitorRefusal why) {
    return Message(MonitorType::Refused, std::string(1, static_cast<char>(why)));
}

std::string EncodeMonitorAttach(bool sendsKeys) {
    std::string p;
    p += kMonitorMagic;                                          // 0
    PutU16(p, kMonitorProtocolVersion);                          // 4
    PutU8(p, sendsKeys ? kMonitorAttachSendsKeys : uint8_t{0});  // 6
    return Message(MonitorType::Attach, p);
}

std::string EncodeMonitorKeys(std::string_view keys) {
    std::string out;
    size_t i = 0;
    while (i < keys.size()) {
        size_t end = std::min(keys.size(), i + kMonitorMaxKeys);
        // Never split an extended key (0, code): find where the key that
        // would be cut begins.
        size_t k = i;
        // End of the last key that fits whole. After 63 plain keys an extended key would need
        // bytes 64 and 65, so the first message stops at 63 bytes and the extended key opens the
        // next one.
        size_t lastWhole = i;
        while (k < end) {
            const size_t len = keys[k] == '\0' ? 2 : 1;
            if (k + len > end) {
                break;
            }
            k += len;
            lastWhole = k;
        }
        // Without this exit the outer loop would make no progress on a trailing 0 and run forever.
        // Earlier in the input it cannot happen, because a message has room for at least one
        // two-byte key.
        if (lastWhole == i) {
            break;  // a lone 0 at the very end: no whole key left
        }
        out += Message(MonitorType::Keys, keys.substr(i, lastWhole - i));
        i = lastWhole;
    }
    return out;
}

// Once the stream is broken, further bytes are discarded, so a bad peer cannot make the buffer
// grow.
void MonitorReader::Feed(std::string_view bytes) {
    if (broken_) {
        return;
    }
    // Drop what was consumed before growing, so the buffer never holds more
    // than one message and the bytes fed last.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

// Takes one message per call and consumes it by moving start_ forward; the erasing is left to
// Feed. Callers repeat the call until NeedMore, since one Feed may bring several messages.
MonitorReader::Status MonitorReader::Next(MonitorMessage& out) {
    if (broken_) {
        return Status::Broken;
    }
    const std::string_view rest = std::string_view(buffer_).substr(start_);
    if (rest.size() < kMonitorHeaderSize) {
        return Status::NeedMore;
    }
    const uint8_t type = Byte(rest, 0);
    const size_t length = GetU16(rest, 1);
    // Judged on the three header bytes alone, before waiting for the payload. Otherwise a bogus
    // length of up to 65535 would have the reader collect that much first.
    if (!KnownType(type) || length > kMonitorMaxPayload) {
        broken_ = true;
        buffer_.clear();
        start_ = 0;
        return Status::Broken;
    }
    if (rest.size() < kMonitorHeaderSize + length) {
        return Status::NeedMore;
    }
    out.type = static_cast<MonitorType>(type);
    // A copy, so `out` stays valid when the buffer is cleared below or changed by a later Feed.
    out.payload.assign(rest.substr(kMonitorHeaderSize, length));
    start_ += kMonitorHeaderSize + length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return Status::Message;
}

// The version and screen size are handed on unjudged; only the length and the magic decide whether
// this is a Hello.
std::optional<MonitorHello> DecodeMonitorHello(std::string_view p) {
    if (p.size() != kHelloSize || p.substr(0, 4) != kMonitorMagic) {
        return std::nullopt;
    }
    return MonitorHello{GetU16(p, 4), Byte(p, 6), Byte(p, 7)};
}

std::optional<MonitorInfo> DecodeMonitorInfo(std::string_view p) {
    // The 2 stands for the two length bytes, present even when both texts are empty, so 14 bytes
    // is the shortest payload. This also makes the read of the link length below valid.
    if (p.size() < kInfoFixedSize + 2) {
        return std::nullopt;
    }
    MonitorInfo info;
    info.node = Byte(p, 0);
    info.year = GetU16(p, 1);
    info.month = Byte(p, 3);
    info.day = Byte(p, 4);
    info.hour = Byte(p, 5);
    info.minute = Byte(p, 6);
    info.second = Byte(p, 7);
    info.idleSeconds = GetU32(p, 8);
    size_t off = kInfoFixedSize;
    const size_t linkLength = Byte(p, off++);
    // The + 1 reserves the caller's length byte. For a link of 5 bytes, off is 13 and the payload
    // must hold at least 13 + 5 + 1 = 19.
    if (linkLength > kMonitorMaxLinkText || off + linkLength + 1 > p.size()) {
        return std::nullopt;
    }
    info.link.assign(p.substr(off, linkLength));
    off += linkLength;
    const size_t callerLength = Byte(p, off++);
    // Must end exactly at the payload's end: a caller text that is cut short and stray bytes after
    // it are both refused.
    if (callerLength > kMonitorMaxCaller || off + callerLength != p.size()) {
        return std::nullopt;
    }
    info.caller.assign(p.substr(off, callerLength));
    return info;
}

std::optional<MonitorAttach> DecodeMonitorAttach(std::string_view p) {
    if (p.size() != kAttachSize || p.substr(0, 4) != kMonitorMagic) {
        return std::nullopt;
    }
    // The version is returned even when it differs from ours, so that the server can answer with
    // Refused. Other flag bits are ignored.
    return MonitorAttach{GetU16(p, 4), (Byte(p, 6) & kMonitorAttachSendsKeys) != 0};
}

std::optional<std::string> DecodeMonitorKeys(std::string_view p) {
    if (p.empty() || p.size() > kMonitorMaxKeys) {
        return std::nullopt;
    }
    for (size_t i = 0; i < p.size(); ++i) {
        // A 0 opens an extended key and takes the next byte with it, so 0 0 counts as one whole
        // key, while 0 0 0 is refused for its last byte.
        if (p[i] == '\0') {
            if (i + 1 >= p.size()) {
                return std::nullopt;  // an extended key cut in two
            }
            ++i;  // its code may be any byte
        }
    }
    return std::string(p);
}

std::optional<uint8_t> DecodeMonitorByte(std::string_view p) {
    if (p.size() != 1) {
        return std::nullopt;
    }
    return Byte(p, 0);
}

bool ApplyMonitorFrame(std::string_view p, MonitorScreen& screen) {
    // The exact size is what makes the unchecked reads below valid: the last cell, i = 1999, lies
    // at offsets 4000 and 4001.
    if (p.size() != kMonitorFramePayload) {
        return false;
    }
    const int column = Byte(p, 0);
    const int row = Byte(p, 1);
    if (!CursorValid(column, row)) {
        return false;
    }
    screen.cursorColumn = column;
    screen.cursorRow = row;
    for (size_t i = 0; i < kCells; ++i) {
        screen.cells[i] = {Byte(p, 2 + 2 * i), Byte(p, 3 + 2 * i)};
    }
    return true;
}

bool ApplyMonitorChanges(std::string_view p, MonitorScreen& screen) {
    if (p.size() < 2) {
        return false;
    }
    const int column = Byte(p, 0);
    const int row = Byte(p, 1);
    if (!CursorValid(column, row)) {
        return false;
    }
    // Check every run before changing anything.
    for (size_t off = 2; off < p.size();) {
        if (off + kRunHeaderSize > p.size()) {
            return false;
        }
        const int runRow = Byte(p, off);
        const int first = Byte(p, off + 1);
        const int count = Byte(p, off + 2);
        // Column 79 with count 2 ends at 80 and passes; count 3 would end at 81 and, through
        // Index, spill into the next row or past the last cell.
        if (runRow < 1 || runRow > kScreenRows || first < 1 || count < 1 ||
            first + count - 1 > kScreenColumns) {
            return false;
        }
        off += kRunHeaderSize + 2 * static_cast<size_t>(count);
        if (off > p.size()) {
            return false;
        }
    }
    // Second pass over the same bytes, without checks because the first pass proved them. It must
    // step through the runs in the same way; where runs overlap, the later one wins.
    for (size_t off = 2; off < p.size();) {
        const int runRow = Byte(p, off);
        const int first = Byte(p, off + 1);
        const int count = Byte(p, off + 2);
        off += kRunHeaderSize;
        for (int k = 0; k < count; ++k, off += 2) {
            screen.cells[Index(first + k, runRow)] = {Byte(p, off), Byte(p, off + 1)};
        }
    }
    screen.cursorColumn = column;
    screen.cursorRow = row;
    return true;
}
