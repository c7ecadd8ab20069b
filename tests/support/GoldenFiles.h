// Whole screens and whole byte streams compared with stored copies, which
// the spy and the process tests keep in tests/spy/golden/. The local
// console's 25 rows are stored as UTF-8 text, the code page 437 glyphs as the
// sysop sees them; the caller's bytes as escaped text, one line per CR LF.
// ZEVUR_UPDATE_GOLDEN=1 in the environment rewrites the stored copies from
// the run instead of comparing.
#pragma once

#include <string>

#include "call/Call.h"
#include "tests/support/MenuWorld.h"

namespace menutest {

// The 25 rows of a screen dump (raw code page 437, each row cut of trailing
// blanks, LF after each) as UTF-8 text, row for row.
std::string ScreenAsText(const std::string& dump);
// The console model's 80 x 25 screen as the dump writes it.
std::string ConsoleScreenDump(Call& call);
// Bytes as text that shows every byte: ESC as \e, CR as \r, LF as \n and a
// line break, backslash as \\, other bytes outside printable ASCII as \xNN.
std::string EscapedBytes(const std::string& bytes);

// Compares `actual` with tests/spy/golden/<name> (or rewrites it).
void ExpectGolden(const std::string& name, const std::string& actual);
// The stored names for the running test: <Suite>.<Test>.<what>.
std::string GoldenName(const std::string& what);

// A CallerTest whose whole output to the caller and whole local screen are
// compared with stored copies at the end of every test.
class GoldenCallerTest : public CallerTest {
  protected:
    void TearDown() override;
    // Everything sent to the caller since the last call (kept for the
    // comparison at the end).
    std::string Received();

  private:
    std::string all_;
};

}  // namespace menutest
