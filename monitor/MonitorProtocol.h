// The protocol between a running door and a monitor (zevur-monitor), the
// sysop's console for a node that has no terminal. This header is its whole
// description; the encoders and the decoder here are pure functions, used by
// both sides and by the fuzz target.
//
// The door listens on a UNIX-domain stream socket of its own (see
// MonitorPath.h). Both directions carry a stream of messages:
//
//   offset 0  type     1 byte
//   offset 1  length   2 bytes, little-endian: the size of the payload
//   offset 3  payload  `length` bytes
//
// A payload is never longer than kMonitorMaxPayload; a reader drops the
// connection at the first header that says more, at a type it does not know,
// or at a payload whose layout is wrong for its type. Numbers are
// little-endian. Screen positions are 1-based; a cell is two bytes, the code
// page 437 character and then the PC attribute (foreground bits 0-3,
// background bits 4-6, blink bit 7).
//
// Door to monitor:
//
//   Hello (0x01), 8 bytes, sent as soon as the connection is accepted:
//     0 magic "ZVMN"  4 version u16  6 columns u8 (80)  7 rows u8 (25)
//   Info (0x02), sent right after Hello: what the listing shows.
//     0 node u8  1 year u16  3 month u8  4 day u8  5 hour u8  6 minute u8
//     7 second u8 (local time the door started)  8 idle seconds u32 (since
//     the last input from the caller or the sysop)  12 link length u8 (<= 40)
//     13 link text  then caller length u8 (<= 36), caller name (code page 437)
//   Frame (0x03), 4002 bytes: the whole screen, after Attach and whenever a
//     monitor that fell behind can take data again.
//     0 cursor column u8  1 cursor row u8  2 the 80 x 25 cells, row by row
//   Changes (0x04): the cells that changed since the last Frame or Changes.
//     0 cursor column u8  1 cursor row u8  then runs until the payload ends:
//     row u8, column u8, count u8 (>= 1, column + count - 1 <= 80), cells
//   Bye (0x05), 1 byte: the call ended (0); the door closes the socket.
//   Refused (0x06), 1 byte: 1 the monitor speaks another version, 2 too many
//     monitors are attached; the door closes the socket.
//
// Monitor to door:
//
//   Attach (0x41), 7 bytes: begin watching.
//     0 magic "ZVMN"  4 version u16  6 flags u8 (bit 0: this monitor sends keys)
//   Keys (0x42), 1..64 bytes: keys of the local keyboard, as the console
//     model queues them: a plain key is one byte, an extended key is 0 and
//     its PC scan code; a message never ends inside an extended key. Only
//     after an Attach that announced keys.
//
// A monitor that only lists the running nodes reads Hello and Info and closes.
// The door never waits for a monitor: it writes without blocking, and one
// that does not take its data is sent a whole Frame once it reads again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/ScreenCell.h"

inline constexpr uint16_t kMonitorProtocolVersion = 1;
inline constexpr std::string_view kMonitorMagic = "ZVMN";
inline constexpr size_t kMonitorHeaderSize = 3;
inline constexpr size_t kMonitorMaxPayload = 4096;
inline constexpr size_t kMonitorFramePayload = 2 + 2 * kScreenColumns * kScreenRows;
inline constexpr size_t kMonitorMaxKeys = 64;
inline constexpr size_t kMonitorMaxLinkText = 40;
inline constexpr size_t kMonitorMaxCaller = 36;
inline constexpr uint8_t kMonitorAttachSendsKeys = 0x01;

enum class MonitorType : uint8_t {
    Hello = 0x01,
    Info = 0x02,
    Frame = 0x03,
    Changes = 0x04,
    Bye = 0x05,
    Refused = 0x06,
    Attach = 0x41,
    Keys = 0x42,
};

enum class MonitorRefusal : uint8_t { Version = 1, TooMany = 2 };

// One message as it came off the stream; its payload is not yet checked.
struct MonitorMessage {
    MonitorType type;
    std::string payload;
};

struct MonitorHello {
    uint16_t version;
    uint8_t columns;
    uint8_t rows;
};

struct MonitorInfo {
    uint8_t node = 0;
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t idleSeconds = 0;
    std::string link;    // how the caller is reached: "fd:3", "stdio", "/dev/ttyS0", "local"
    std::string caller;  // code page 437
};

struct MonitorAttach {
    uint16_t version;
    bool sendsKeys;
};

// What a monitor shows: the cells and the cursor.
struct MonitorScreen {
    ScreenFrame cells{};
    int cursorColumn = 1;
    int cursorRow = 1;
};

// Encoders: each returns a whole message, header included.
std::string EncodeMonitorHello();
std::string EncodeMonitorInfo(const MonitorInfo& info);  // texts longer than allowed are cut
std::string EncodeMonitorFrame(const MonitorScreen& screen);
// Changes from `last` to `next`; empty when nothing differs, cursor included.
// When the runs would take more room than a whole screen, the result is a
// Frame instead.
std::string EncodeMonitorChanges(const MonitorScreen& last, const MonitorScreen& next);
std::string EncodeMonitorBye();
std::string EncodeMonitorRefused(MonitorRefusal why);
std::string EncodeMonitorAttach(bool sendsKeys);
// Keys as one or more messages (split between keys, never inside one).
std::string EncodeMonitorKeys(std::string_view keys);

// Splits a byte stream into messages. Bytes may arrive in any pieces.
class MonitorReader {
  public:
    enum class Status { Message, NeedMore, Broken };

    void Feed(std::string_view bytes);
    // Message: `out` holds the next message. NeedMore: no whole message yet.
    // Broken: the stream holds a header no peer of this protocol sends (a
    // length above kMonitorMaxPayload or an unknown type); it stays broken.
    Status Next(MonitorMessage& out);
    // Bytes held that do not yet make a message.
    size_t Buffered() const { return buffer_.size() - start_; }

  private:
    std::string buffer_;
    size_t start_ = 0;
    bool broken_ = false;
};

// Payload decoders: nullopt (or false) when the payload does not have the
// layout of its type. None of them trusts a length it has not checked.
std::optional<MonitorHello> DecodeMonitorHello(std::string_view payload);
std::optional<MonitorInfo> DecodeMonitorInfo(std::string_view payload);
std::optional<MonitorAttach> DecodeMonitorAttach(std::string_view payload);
// The keys of a Keys payload, or nullopt when it is empty, too long or ends
// inside an extended key.
std::optional<std::string> DecodeMonitorKeys(std::string_view payload);
std::optional<uint8_t> DecodeMonitorByte(std::string_view payload);  // Bye, Refused
// Apply a Frame or Changes payload to `screen`. On a bad payload `screen` is
// left as it was.
bool ApplyMonitorFrame(std::string_view payload, MonitorScreen& screen);
bool ApplyMonitorChanges(std::string_view payload, MonitorScreen& screen);
