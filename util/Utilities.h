// Shared helpers: files by name, decimal text of numbers, centring a line,
// the minute of the year, the display-adapter test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

bool FileExists(std::string_view name);        // may hold wildcards
int32_t FileSizeTotal(std::string_view name);  // may hold wildcards
void DeleteFileIfExists(std::string_view name);
std::string NumToStr(int32_t n);
std::string CenterText(std::string_view text);
int32_t MinutesOfYear();

// The text screen can be read back from the colour memory (true) or the
// monochrome memory (false); on this console the model stands for the
// colour memory. Decided once by DetectDisplayAdapter at start-up.
extern bool ColorScreen;
void DetectDisplayAdapter();

// A text cut to a capacity (every counted string of the system has one).
inline std::string CutTo(std::string_view s, size_t capacity) {
    return std::string(s.substr(0, capacity));
}
