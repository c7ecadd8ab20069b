// Which nodes a value of ZEVUR_NODES names, and the values that name none;
// the ports a process's ZEVUR_COM<n> variables bind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/PortBinding.h"
#include "node/NodeSet.h"

namespace {

// Runs ParseNodeSet over one text per row and compares the whole result. A good text gives the
// nodes in the order they are named, and a bad one gives no value at all: one wrong item spoils
// the list, with nothing kept of the items before it.
struct NodeSetCase {
    const char* test;
    const char* text;
    std::optional<std::vector<int>> nodes;
};

class NodeSetTest : public ::testing::TestWithParam<NodeSetCase> {};

TEST_P(NodeSetTest, Reads) {
    const NodeSetCase& c = GetParam();
    EXPECT_EQ(ParseNodeSet(c.text), c.nodes);
}

// Ranges include both ends and a repeat keeps its first place: "2,1-3,2" gives 2, then 1 and 3,
// since 2 is already there. The range 250-256 is refused whole and not cut at 255. "0001" is
// refused for its length although its value would be 1.
INSTANTIATE_TEST_SUITE_P(
    Values, NodeSetTest,
    ::testing::Values(NodeSetCase{"Range", "1-4", std::vector<int>{1, 2, 3, 4}},
                      NodeSetCase{"OneNode", "7", std::vector<int>{7}},
                      NodeSetCase{"ListAndRanges", "5,1-2,9-9", std::vector<int>{5, 1, 2, 9}},
                      NodeSetCase{"RepeatsOnce", "2,1-3,2", std::vector<int>{2, 1, 3}},
                      NodeSetCase{"NodeZeroAndTheLast", "0,254-255", std::vector<int>{0, 254, 255}},
                      NodeSetCase{"Empty", "", std::nullopt},
                      NodeSetCase{"EmptyItem", "1,,2", std::nullopt},
                      NodeSetCase{"TrailingComma", "1-3,", std::nullopt},
                      NodeSetCase{"Backwards", "4-1", std::nullopt},
                      NodeSetCase{"AboveTheLastNode", "250-256", std::nullopt},
                      NodeSetCase{"LongNumber", "0001", std::nullopt},
                      NodeSetCase{"Blank", "1 - 4", std::nullopt},
                      NodeSetCase{"Sign", "-1", std::nullopt},
                      NodeSetCase{"OpenRange", "3-", std::nullopt},
                      NodeSetCase{"Letters", "one-four", std::nullopt},
                      NodeSetCase{"TwoDashes", "1-2-3", std::nullopt}),
    [](const auto& row) { return std::string(row.param.test); });

}  // namespace
