// Files by name on top of the directory search: whether a name (which may
// hold wildcards) matches a file, the total size of the matches, deleting a
// file that may be missing.
#pragma once

#include <cstdint>
#include <string_view>

bool FileExists(std::string_view name);        // may hold wildcards
int32_t FileSizeTotal(std::string_view name);  // may hold wildcards
void DeleteFileIfExists(std::string_view name);
