// The program's own run-time error numbers, beside the system's errno
// values that every other failure carries.
#pragma once

inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorReadPastEnd = 100;
inline constexpr int kErrorBadNumber = 106;
// A wait for the shared lock that reached its bound (ETIMEDOUT).
inline constexpr int kErrorLockTimeout = 110;
// A shared lock found taken away while this node held it (ENOLCK).
inline constexpr int kErrorLockLost = 37;
