// The set of nodes one door may serve (ZEVUR_NODES): node numbers and
// ranges separated by commas, "1-4" or "1,3,5-8", each node 0 to 255.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

// The nodes `text` names, in the order written, each once; nothing when
// `text` is no such set (empty, a stray character, a node above 255, a range
// that runs backwards).
std::optional<std::vector<int>> ParseNodeSet(std::string_view text);
