// The caller's character set on the open link: chosen from
// ZEVUR_CHARSET<n> at open, by asking the terminal when it says auto; text
// to the caller turned into UTF-8 and his keys back into code page 437 for
// a UTF-8 terminal; DEL as Backspace from every caller. Nothing above the
// link knows which set is in use.
#include <string>

#include "link/Link.h"
#include "link/LinkState.h"
#include "link/TerminalProbe.h"
#include "os/Clock.h"
#include "text/Utf8Output.h"

namespace {

constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kBackspace = 8;
// The answer is a dozen bytes; anything much longer is not one.
constexpr size_t kMaxProbeBytes = 256;

// Asks the terminal and waits up to kProbeWaitMs for its cursor report.
// Whatever arrives meanwhile is the answer or keys typed before the door
// has shown anything: none of it reaches the game. The column of the
// answer, or nothing.
std::optional<int> AskTerminal(Link& link, Clock& clock) {
    link.Write(reinterpret_cast<const uint8_t*>(kProbeRequest.data()), kProbeRequest.size());
    std::string received;
    std::optional<int> column;
    const int64_t start = clock.MonotonicMs();
    for (;;) {
        const int64_t left = kProbeWaitMs - (clock.MonotonicMs() - start);
        if (left <= 0 || !link.Send()) {
            break;
        }
        // The question goes out even to a caller whose terminal takes it
        // slowly; what the OS refuses waits in the queue.
        if (!clock.Wait({link.InputFd()}, {link.OutputFd()}, static_cast<int>(left), nullptr)) {
            continue;  // the wait has run out: the loop ends above
        }
        uint8_t buffer[kMaxProbeBytes];
        const size_t n = link.Read(buffer, sizeof buffer);
        received.append(reinterpret_cast<const char*>(buffer), n);
        if (auto report = FindCursorReport(received)) {
            column = report->column;
            break;
        }
        if (received.size() > kMaxProbeBytes) {
            received.erase(0, received.size() - kMaxProbeBytes);
        }
    }
    link.Write(reinterpret_cast<const uint8_t*>(kProbeErase.data()), kProbeErase.size());
    return column;
}

}  // namespace

void Link::ChooseCharacterSet(const PortBinding& binding) {
    const int port = binding.port;
    state_.charset = CharacterSet::Cp437;
    state_.charsetReport = "cp437";
    state_.charsetNamed = binding.charset.has_value();
    if (!binding.charset) {
        return;
    }
    const std::optional<CharacterSet> named = ParseCharacterSet(*binding.charset);
    if (!named) {
        state_.charsetReport =
            "cp437 (ZEVUR_CHARSET" + std::to_string(port) + " names no character set)";
        return;
    }
    if (*named != CharacterSet::Auto) {
        state_.charset = *named;
        state_.charsetReport = std::string(CharacterSetName(*named));
        return;
    }
    const std::optional<int> column = AskTerminal(*this, *clock_);
    if (!column) {
        state_.lateAnswerGuard = true;
        state_.charsetReport = "cp437 (auto: no answer in " + std::to_string(kProbeWaitMs / 1000) +
                               "." + std::to_string(kProbeWaitMs % 1000 / 100) + " s)";
        return;
    }
    state_.charset = CharacterSetForColumn(*column);
    state_.charsetReport = std::string(CharacterSetName(state_.charset)) +
                           " (auto: the terminal answered column " + std::to_string(*column) + ")";
}

size_t DecodeKeys(LinkState& link, uint8_t* data, size_t count) {
    if (link.charset == CharacterSet::Utf8) {
        count = DecodeUtf8Keys(link.utf8Input, data, count, data);
    }
    if (link.lateAnswerGuard) {
        bool dropped = false;
        count = DropCursorReport(data, count, dropped);
        link.lateAnswerGuard = !dropped;
    }
    for (size_t i = 0; i < count; ++i) {
        if (data[i] == kDelete) {
            data[i] = kBackspace;
        }
    }
    return count;
}

void EncodeText(const LinkState& link, const uint8_t* data, size_t count, std::string& out) {
    if (link.charset != CharacterSet::Utf8) {
        out.append(reinterpret_cast<const char*>(data), count);
        return;
    }
    AppendCp437AsUtf8(data, count, out);
}

CharacterSet Link::Charset() const {
    return state_.charset;
}

std::string Link::CharsetReport() const {
    return state_.charsetReport;
}

bool Link::CharsetNamed() const {
    return state_.charsetNamed;
}
