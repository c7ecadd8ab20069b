// The monitor protocol's decoder on any bytes a peer may send: the stream
// splitter gives the same messages however the bytes are cut into reads and
// never a payload above the limit; every payload decoder either refuses a
// payload or gives what encodes back to it; a refused Frame or Changes
// leaves the screen as it was. And the encoder's side: the diff of two
// screens, applied to the first, gives the second.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReads.h"
#include "monitor/MonitorProtocol.h"

namespace {

// The cells compare as raw bytes, which is exact because a ScreenCell is two uint8_t with no
// padding between them.
bool Same(const MonitorScreen& a, const MonitorScreen& b) {
    return a.cursorColumn == b.cursorColumn && a.cursorRow == b.cursorRow &&
           std::memcmp(a.cells.data(), b.cells.data(), sizeof a.cells) == 0;
}

struct Read {
    std::vector<MonitorMessage> messages;
    bool broken = false;
};

// Feeds the stream read by read and drains the reader after each one. A message still unfinished
// when the bytes run out is simply absent from the result, and `broken` stays false for it.
Read Split(const std::string& bytes, const std::vector<size_t>& cuts) {
    Read out;
    MonitorReader reader;
    size_t at = 0;
    size_t next = 0;
    while (at < bytes.size() && !out.broken) {
        size_t length = bytes.size() - at;
        // A cut of 0 is no empty read here, unlike in FuzzReads: it takes all that is left. Ten
        // bytes with cuts 3, 0, 2 become reads of 3 and 7, and the 2 goes unused.
        if (next < cuts.size() && cuts[next] > 0 && cuts[next] < length)
            length = cuts[next];
        ++next;
        reader.Feed(std::string_view(bytes).substr(at, length));
        at += length;
        MonitorMessage m;
        MonitorReader::Status status;
        // One read can complete several messages, so this goes on until the reader reports
        // something else.
        while ((status = reader.Next(m)) == MonitorReader::Status::Message) {
            FUZZ_CHECK(m.payload.size() <= kMonitorMaxPayload);
            out.messages.push_back(m);
        }
        // Broken ends the outer loop too, so no byte after the bad spot is fed; messages completed
        // before it are kept and compared.
        out.broken = status == MonitorReader::Status::Broken;
    }
    return out;
}

// Tries the payload on each decoder whatever its type says; the type only chooses between Frame
// and Changes, with other types treated as Changes. `screen` carries over between calls, so a
// change lands on what earlier messages left.
void CheckPayload(const MonitorMessage& m, MonitorScreen& screen) {
    const std::string& p = m.payload;
    if (const auto hello = DecodeMonitorHello(p)) {
        FUZZ_CHECK(p.size() == 8);
    }
    if (const auto attach = DecodeMonitorAttach(p)) {
        FUZZ_CHECK(p.size() == 7);
    }
    if (const auto info = DecodeMonitorInfo(p)) {
        // The encoder returns a whole message, so its header is cut off before comparing with the
        // bare payload.
        FUZZ_CHECK(EncodeMonitorInfo(*info).substr(kMonitorHeaderSize) == p);
    }
    if (const auto keys = DecodeMonitorKeys(p)) {
        FUZZ_CHECK(EncodeMonitorKeys(*keys).substr(kMonitorHeaderSize) == p);
    }
    const MonitorScreen before = screen;
    const bool applied = m.type == MonitorType::Frame ? ApplyMonitorFrame(p, screen)
                                                      : ApplyMonitorChanges(p, screen);
    if (!applied) {
        FUZZ_CHECK(Same(screen, before));
    } else {
        FUZZ_CHECK(screen.cursorColumn >= 1 && screen.cursorColumn <= kScreenColumns);
        FUZZ_CHECK(screen.cursorRow >= 1 && screen.cursorRow <= kScreenRows);
    }
}

// Starts from `base`, so two screens built in a row can differ in just a few cells, or in none. A
// cell may be hit twice, and the last write wins. When the input runs out, the cursor falls to 1,
// 1.
MonitorScreen ScreenFrom(FuzzedDataProvider& input, const MonitorScreen& base) {
    MonitorScreen s = base;
    const size_t changes = input.ConsumeIntegralInRange<size_t>(0, 2 * s.cells.size());
    for (size_t i = 0; i < changes && input.remaining_bytes() > 0; ++i) {
        const size_t at = input.ConsumeIntegralInRange<size_t>(0, s.cells.size() - 1);
        s.cells[at] = {input.ConsumeIntegral<uint8_t>(), input.ConsumeIntegral<uint8_t>()};
    }
    s.cursorColumn = input.ConsumeIntegralInRange<int>(1, kScreenColumns);
    s.cursorRow = input.ConsumeIntegralInRange<int>(1, kScreenRows);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        // The encoder: a diff and a frame give the new screen.
        MonitorScreen blank;
        blank.cells.fill({' ', 7});
        const MonitorScreen last = ScreenFrom(input, blank);
        const MonitorScreen next = ScreenFrom(input, last);
        const std::string diff = EncodeMonitorChanges(last, next);
        const Read read = Split(diff + EncodeMonitorFrame(next), {});
        FUZZ_CHECK(!read.broken);
        // Equal screens may give an empty diff, which leaves the frame as the only message.
        FUZZ_CHECK(read.messages.size() == (diff.empty() ? 1u : 2u));
        // The diff holds only against `last`, so it must be applied first; the frame after it must
        // then leave the screen equal to `next` as well.
        MonitorScreen shown = last;
        for (const MonitorMessage& m : read.messages) {
            FUZZ_CHECK(m.type == MonitorType::Frame || m.type == MonitorType::Changes);
            FUZZ_CHECK(m.type == MonitorType::Frame ? ApplyMonitorFrame(m.payload, shown)
                                                    : ApplyMonitorChanges(m.payload, shown));
            FUZZ_CHECK(Same(shown, next));
        }
        return 0;
    }
    const std::vector<size_t> cuts = ConsumeCuts(input, 64);
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const Read whole = Split(bytes, {});
    const Read pieces = Split(bytes, cuts);
    FUZZ_CHECK(whole.broken == pieces.broken);
    FUZZ_CHECK(whole.messages.size() == pieces.messages.size());
    MonitorScreen screen;
    for (size_t i = 0; i < whole.messages.size(); ++i) {
        // The equal counts checked above keep this index within `pieces`.
        FUZZ_CHECK(whole.messages[i].type == pieces.messages[i].type);
        FUZZ_CHECK(whole.messages[i].payload == pieces.messages[i].payload);
        CheckPayload(whole.messages[i], screen);
    }
    return 0;
}
