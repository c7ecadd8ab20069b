// The telnet protocol on a TCP link, through libtelnet (RFC 1143 option
// negotiation). libtelnet passes CR NUL and CR LF through as data, so the
// end-of-line rule is applied here to its data events.
//
// The door takes part in no subnegotiation, so it strips every received
// one (IAC SB ... IAC SE, or cut off by another IAC command) before
// libtelnet sees the stream. libtelnet would otherwise parse them itself:
// one of the compression option starts inflating everything after it,
// negotiated or not, into far more bytes than arrived, and its parsers of
// other options decide differently depending on where a read ends. No
// decode ever yields more bytes than it was given.
#include "link/Telnet.h"

#include <libtelnet.h>

#include <exception>

namespace {

// What the door agrees to: it echoes and suppresses go-ahead itself, lets
// the client suppress go-ahead, and takes binary mode either way. Everything
// else is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

// Where the received stream stands. An IAC is held back until the byte
// after it shows whether a subnegotiation begins, so that libtelnet never
// sees one even when a read ends between the two.
enum class WireState { Data, Iac, Option, Sb, SbIac };

}  // namespace

struct TelnetSession::State {
    telnet_t* session = nullptr;
    std::string wire;
    uint8_t* decodeOut = nullptr;
    size_t decodeCount = 0;
    size_t decodeRoom = 0;
    bool afterCr = false;  // the last data byte was CR: a NUL or LF now is dropped
    WireState wireState = WireState::Data;
    std::string passed;  // the read without its subnegotiations
    // A failure inside the callback (out of memory) must not unwind through
    // the C library's frames: it is kept and raised again once libtelnet
    // returns.
    std::exception_ptr failure;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (session != nullptr)
            telnet_free(session);
    }
};

namespace {

using State = TelnetSession::State;

// The command byte `b` after an IAC (held back or cutting a subnegotiation).
void Command(State& s, uint8_t b) {
    if (b == kSb) {
        s.wireState = WireState::Sb;
        return;
    }
    s.passed += static_cast<char>(kIac);
    s.passed += static_cast<char>(b);
    // IAC IAC is a data 255; WILL, WONT, DO and DONT take an option byte.
    s.wireState = b >= kWill && b <= kDont ? WireState::Option : WireState::Data;
}

void StripSubnegotiations(State& s, const uint8_t* in, size_t count) {
    s.passed.clear();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = in[i];
        switch (s.wireState) {
            case WireState::Data:
                if (b == kIac)
                    s.wireState = WireState::Iac;
                else
                    s.passed += static_cast<char>(b);
                break;
            case WireState::Iac:
                Command(s, b);
                break;
            case WireState::Option:
                s.passed += static_cast<char>(b);
                s.wireState = WireState::Data;
                break;
            case WireState::Sb:
                if (b == kIac)
                    s.wireState = WireState::SbIac;
                break;
            case WireState::SbIac:
                // IAC SE ends it and IAC IAC is a 255 inside it; any other
                // command cuts it off and counts as a command.
                if (b == kSe)
                    s.wireState = WireState::Data;
                else if (b == kIac)
                    s.wireState = WireState::Sb;
                else
                    Command(s, b);
                break;
        }
    }
}

void TakeData(State& s, const char* buffer, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = static_cast<uint8_t>(buffer[i]);
        if (s.afterCr && (b == 0 || b == '\n')) {
            s.afterCr = false;
            continue;
        }
        s.afterCr = b == '\r';
        if (s.decodeOut == nullptr || s.decodeCount >= s.decodeRoom) {
            continue;  // never more than was received
        }
        s.decodeOut[s.decodeCount] = b;
        ++s.decodeCount;
    }
}

void OnEvent(telnet_t*, telnet_event_t* event, void* user) {
    State& s = *static_cast<State*>(user);
    if (s.failure)
        return;
    try {
        switch (event->type) {
            case TELNET_EV_DATA:
                TakeData(s, event->data.buffer, event->data.size);
                break;
            case TELNET_EV_SEND:
                s.wire.append(event->data.buffer, event->data.size);
                break;
            default:
                // Negotiation results, subnegotiations, commands and protocol
                // warnings need nothing more from the door.
                break;
        }
    } catch (...) {
        s.failure = std::current_exception();
    }
}

void RaiseKeptFailure(State& s) {
    if (s.failure) {
        std::exception_ptr kept = s.failure;
        s.failure = nullptr;
        std::rethrow_exception(kept);
    }
}

}  // namespace

TelnetSession::TelnetSession() = default;
TelnetSession::~TelnetSession() = default;
TelnetSession::TelnetSession(TelnetSession&&) noexcept = default;
TelnetSession& TelnetSession::operator=(TelnetSession&&) noexcept = default;

bool TelnetSession::Begin() {
    End();
    auto state = std::make_unique<State>();
    state->session = telnet_init(kOptions, OnEvent, 0, state.get());
    if (state->session == nullptr) {
        return false;
    }
    state_ = std::move(state);
    telnet_negotiate(state_->session, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(state_->session, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(state_->session, TELNET_DO, TELNET_TELOPT_SGA);
    return true;
}

void TelnetSession::End() {
    state_.reset();
}

size_t TelnetSession::Decode(const uint8_t* in, size_t count, uint8_t* out) {
    if (!state_) {
        return 0;
    }
    State& s = *state_;
    StripSubnegotiations(s, in, count);
    s.decodeOut = out;
    s.decodeCount = 0;
    s.decodeRoom = count;
    telnet_recv(s.session, s.passed.data(), s.passed.size());
    s.decodeOut = nullptr;
    RaiseKeptFailure(s);
    return s.decodeCount;
}

void TelnetSession::Encode(const uint8_t* data, size_t count) {
    if (!state_) {
        return;
    }
    telnet_send(state_->session, reinterpret_cast<const char*>(data), count);
    RaiseKeptFailure(*state_);
}

std::string TelnetSession::TakeWire() {
    if (!state_) {
        return {};
    }
    std::string bytes;
    bytes.swap(state_->wire);
    return bytes;
}
