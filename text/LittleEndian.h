// Little-endian get/put helpers: records are built from bytes with shifts,
// never by casting packed structs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline uint8_t GetU8(const uint8_t* p, size_t off) {
    return p[off];
}
inline uint16_t GetU16(const uint8_t* p, size_t off) {
    return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
inline uint32_t GetU32(const uint8_t* p, size_t off) {
    return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8) |
           (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}
inline int32_t GetI32(const uint8_t* p, size_t off) {
    return static_cast<int32_t>(GetU32(p, off));
}

inline void PutU8(uint8_t* p, size_t off, uint8_t v) {
    p[off] = v;
}
inline void PutU16(uint8_t* p, size_t off, uint16_t v) {
    p[off] = static_cast<uint8_t>(v);
    p[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, size_t off, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* p, size_t off, int32_t v) {
    PutU32(p, off, static_cast<uint32_t>(v));
}

// A counted string of capacity `cap` at `off`: length byte, then cap bytes.
// A length byte above the capacity is read as the capacity.
inline std::string GetCounted(const uint8_t* p, size_t off, size_t cap) {
    size_t len = p[off] > cap ? cap : p[off];
    return std::string(reinterpret_cast<const char*>(p + off + 1), len);
}
// Writes the text cut to `cap`; the bytes after it are zero.
inline void PutCounted(uint8_t* p, size_t off, size_t cap, std::string_view s) {
    size_t len = s.size() > cap ? cap : s.size();
    p[off] = static_cast<uint8_t>(len);
    for (size_t i = 0; i < cap; ++i) p[off + 1 + i] = i < len ? static_cast<uint8_t>(s[i]) : 0;
}
