// The telnet protocol on a TCP link, through libtelnet (RFC 1143 option
// negotiation). libtelnet passes CR NUL and CR LF through as data, so the
// end-of-line rule is applied here to its data events.
#include "platform/link/Telnet.h"

#include <libtelnet.h>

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
bool afterCr = false;  // the last data byte was CR: a NUL or LF now is dropped

void TakeData(const char* buffer, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = static_cast<uint8_t>(buffer[i]);
        if (afterCr && (b == 0 || b == '\n')) {
            afterCr = false;
            continue;
        }
        afterCr = b == '\r';
        if (decodeOut != nullptr) {
            decodeOut[decodeCount] = b;
        }
        ++decodeCount;
    }
}

void OnEvent(telnet_t*, telnet_event_t* event, void*) {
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
    afterCr = false;
}

size_t TelnetDecode(const uint8_t* in, size_t count, uint8_t* out) {
    if (session == nullptr) {
        return 0;
    }
    decodeOut = out;
    decodeCount = 0;
    telnet_recv(session, reinterpret_cast<const char*>(in), count);
    decodeOut = nullptr;
    return decodeCount;
}

void TelnetEncode(const uint8_t* data, size_t count) {
    if (session == nullptr) {
        return;
    }
    telnet_send(session, reinterpret_cast<const char*>(data), count);
}

std::string& TelnetWire() {
    return wire;
}
