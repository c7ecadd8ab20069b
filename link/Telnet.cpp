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

telnet_t* session = nullptr;
std::string wire;
uint8_t* decodeOut = nullptr;
size_t decodeCount = 0;
size_t decodeRoom = 0;
bool afterCr = false;  // the last data byte was CR: a NUL or LF now is dropped

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

// Where the received stream stands. An IAC is held back until the byte
// after it shows whether a subnegotiation begins, so that libtelnet never
// sees one even when a read ends between the two.
enum class WireState { Data, Iac, Option, Sb, SbIac };
WireState wireState = WireState::Data;
std::string passed;  // the read without its subnegotiations

// The command byte `b` after an IAC (held back or cutting a subnegotiation).
void Command(uint8_t b) {
    if (b == kSb) {
        wireState = WireState::Sb;
        return;
    }
    passed += static_cast<char>(kIac);
    passed += static_cast<char>(b);
    // IAC IAC is a data 255; WILL, WONT, DO and DONT take an option byte.
    wireState = b >= kWill && b <= kDont ? WireState::Option : WireState::Data;
}

void StripSubnegotiations(const uint8_t* in, size_t count) {
    passed.clear();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = in[i];
        switch (wireState) {
            case WireState::Data:
                if (b == kIac)
                    wireState = WireState::Iac;
                else
                    passed += static_cast<char>(b);
                break;
            case WireState::Iac:
                Command(b);
                break;
            case WireState::Option:
                passed += static_cast<char>(b);
                wireState = WireState::Data;
                break;
            case WireState::Sb:
                if (b == kIac)
                    wireState = WireState::SbIac;
                break;
            case WireState::SbIac:
                // IAC SE ends it and IAC IAC is a 255 inside it; any other
                // command cuts it off and counts as a command.
                if (b == kSe)
                    wireState = WireState::Data;
                else if (b == kIac)
                    wireState = WireState::Sb;
                else
                    Command(b);
                break;
        }
    }
}

void TakeData(const char* buffer, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = static_cast<uint8_t>(buffer[i]);
        if (afterCr && (b == 0 || b == '\n')) {
            afterCr = false;
            continue;
        }
        afterCr = b == '\r';
        if (decodeOut == nullptr || decodeCount >= decodeRoom) {
            continue;  // never more than was received
        }
        decodeOut[decodeCount] = b;
        ++decodeCount;
    }
}

// A failure inside the callback (out of memory) must not unwind through the
// C library's frames: it is kept and raised again once libtelnet returns.
std::exception_ptr failure;

void OnEvent(telnet_t*, telnet_event_t* event, void*) {
    if (failure)
        return;
    try {
        switch (event->type) {
            case TELNET_EV_DATA:
                TakeData(event->data.buffer, event->data.size);
                break;
            case TELNET_EV_SEND:
                wire.append(event->data.buffer, event->data.size);
                break;
            default:
                // Negotiation results, subnegotiations, commands and protocol
                // warnings need nothing more from the door.
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
}

void RaiseKeptFailure() {
    if (failure) {
        std::exception_ptr kept = failure;
        failure = nullptr;
        std::rethrow_exception(kept);
    }
}

}  // namespace

bool TelnetBegin() {
    TelnetEnd();
    session = telnet_init(kOptions, OnEvent, 0, nullptr);
    if (session == nullptr) {
        return false;
    }
    telnet_negotiate(session, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(session, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(session, TELNET_DO, TELNET_TELOPT_SGA);
    return true;
}

void TelnetEnd() {
    if (session != nullptr) {
        telnet_free(session);
        session = nullptr;
    }
    wire.clear();
    failure = nullptr;
    afterCr = false;
    wireState = WireState::Data;
}

size_t TelnetDecode(const uint8_t* in, size_t count, uint8_t* out) {
    if (session == nullptr) {
        return 0;
    }
    StripSubnegotiations(in, count);
    decodeOut = out;
    decodeCount = 0;
    decodeRoom = count;
    telnet_recv(session, passed.data(), passed.size());
    decodeOut = nullptr;
    RaiseKeptFailure();
    return decodeCount;
}

void TelnetEncode(const uint8_t* data, size_t count) {
    if (session == nullptr) {
        return;
    }
    telnet_send(session, reinterpret_cast<const char*>(data), count);
    RaiseKeptFailure();
}

std::string& TelnetWire() {
    return wire;
}
