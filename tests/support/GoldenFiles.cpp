// Stored screens and caller bytes: rendering, comparing, rewriting.
#include "tests/support/GoldenFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "call/Call.h"
#include "console/Console.h"
#include "text/Cp437.h"
#include "text/Utf8Output.h"

namespace menutest {
namespace {

std::string GoldenPath(const std::string& name) {
    return std::string(ZEVUR_SOURCE_DIR) + "/tests/spy/golden/" + name;
}

// Only the exact value "1" turns rewriting on; unset, empty or "true" all mean comparing.
bool Updating() {
    const char* v = std::getenv("ZEVUR_UPDATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

// The first line where the two texts differ, both versions, for the message.
std::string FirstDifference(const std::string& want, const std::string& got) {
    std::istringstream w(want);
    std::istringstream g(got);
    std::string wl;
    std::string gl;
    for (int line = 1;; ++line) {
        const bool hw = static_cast<bool>(std::getline(w, wl));
        const bool hg = static_cast<bool>(std::getline(g, gl));
        if (!hw && !hg) {
            // getline drops the LF, so "a\n" against "a" gives the same lines and ends up here. A
            // CR stays in its line and shows up as a difference below.
            return "no line differs (line ends differ)";
        }
        if (!hw || !hg || wl != gl) {
            return "line " + std::to_string(line) + "\n  stored: " + (hw ? wl : "(none)") +
                   "\n  got:    " + (hg ? gl : "(none)");
        }
    }
}

}  // namespace

std::string ScreenAsText(const std::string& dump) {
    std::string out;
    for (char c : dump) {
        // LF separates the rows, so it bypasses the glyph mapping. The cast keeps bytes from 0x80
        // up from turning negative where char is signed.
        AppendUtf8(c == '\n' ? U'\n' : Cp437ToUnicode(static_cast<uint8_t>(c)), out);
    }
    return out;
}

std::string ConsoleScreenDump(Call& call) {
    std::string dump;
    for (int row = 1; row <= kScreenRows; ++row) {
        std::string text = call.console.RowText(row);
        // "AB  " is cut from index 2. In a blank row nothing is found, npos + 1 wraps to 0 and the
        // whole row goes, leaving an empty line that keeps the row count.
        text.erase(text.find_last_not_of(' ') + 1);
        dump += text + "\n";
    }
    return dump;
}

std::string EscapedBytes(const std::string& bytes) {
    std::string out;
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (b == 27) {
            out += "\\e";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\n') {
            // The real line break after the escape lets a mismatch be reported by line.
            out += "\\n\n";
        } else if (b == '\\') {
            // Doubled, so that a backslash followed by "n" in the input cannot be read as an LF.
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

std::string GoldenName(const std::string& what) {
    // Null when no test is running; TearDown still counts as part of the test.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name() + "." + what;
}

void ExpectGolden(const std::string& name, const std::string& actual) {
    const std::string path = GoldenPath(name);
    if (Updating()) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // A failure here leaves only this function, so TearDown still goes on to its next comparison.
    ASSERT_TRUE(in.good()) << "no stored copy " << path
                           << " (ZEVUR_UPDATE_GOLDEN=1 writes it from this run)";
    std::ostringstream stored;
    stored << in.rdbuf();
    // Comparing inside EXPECT_TRUE keeps both whole texts out of the failure message, which names
    // just the first differing line.
    EXPECT_TRUE(stored.str() == actual)
        << name << " differs from the stored copy, " << FirstDifference(stored.str(), actual)
        << "\n(ZEVUR_UPDATE_GOLDEN=1 rewrites it when the change is meant)";
}

void GoldenCallerTest::TearDown() {
    // Must come before the comparison, as it adds the remaining bytes to all_.
    Received();  // what the test left unread
    ExpectGolden(GoldenName("caller"), EscapedBytes(all_));
    ExpectGolden(GoldenName("screen"), ScreenAsText(ConsoleScreenDump(call)));
    // Last, because the comparisons above still use the base fixture's state.
    CallerTest::TearDown();
}

std::string GoldenCallerTest::Received() {
    // Bytes taken through the base version directly would be absent from all_ and so from the
    // stored comparison.
    std::string got = CallerTest::Received();
    all_ += got;
    return got;
}

}  // namespace menutest
