// Reading a set of nodes: a list of "N" and "N-M" items, split at commas.
#include "node/NodeSet.h"

#include <algorithm>

namespace {

constexpr int kHighestNode = 255;

// A node number of decimal digits only, 0 to 255.
std::optional<int> ParseNode(std::string_view digits) {
    // Three digits at most keep the value at 999 or below, so it cannot overflow; "007" passes as
    // 7, "0001" is refused.
    if (digits.empty() || digits.size() > 3)
        return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > kHighestNode)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::vector<int>> ParseNodeSet(std::string_view text) {
    std::vector<int> nodes;
    if (text.empty())
        return std::nullopt;
    for (;;) {
        const size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const size_t dash = item.find('-');
        const std::optional<int> first = ParseNode(item.substr(0, dash));
        // A lone "5" becomes the range 5 to 5. In "1-2-3" the second half is "2-3", whose dash
        // ParseNode refuses.
        const std::optional<int> last =
            dash == std::string_view::npos ? first : ParseNode(item.substr(dash + 1));
        if (!first || !last || *last < *first)
            return std::nullopt;
        // A node already listed keeps its first place: "3,1-4" gives 3, 1, 2, 4.
        for (int node = *first; node <= *last; ++node)
            if (std::find(nodes.begin(), nodes.end(), node) == nodes.end())
                nodes.push_back(node);
        if (comma == std::string_view::npos)
            return nodes;
        // After a trailing comma the text left is empty, and the next pass refuses that empty
        // item, so "1," is no set.
        text = text.substr(comma + 1);
    }
}
