// zevur-spies' reading of a ZEVUR.DAT on any bytes, with any player names
// from USERS.KR: every whole record is taken in its order and the rest is the
// torn tail; a file found sound is one the door reads; a repair keeps whole
// records byte for byte and in order, leaves nothing to repair again, and is
// never planned for a foreign file; no text for the sysop's terminal holds a
// control byte from the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "tools/SpiesListing.h"
#include "tools/SpyFile.h"

namespace {

// No byte below a blank but the line end, and no DEL.
bool Printable(const std::string& text) {
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\n') || b == 0x7F)
            return false;
    }
    return true;
}

bool PrintableLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (!Printable(line) || line.find('\n') != std::string::npos)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    PlayerNames players;
    const size_t named = input.ConsumeIntegralInRange<size_t>(0, 4);
    for (size_t i = 0; i < named; ++i) players.names.push_back(input.ConsumeRandomLengthString(30));
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    const SpyFileReport report = InspectSpyFile(bytes, players);
    FUZZ_CHECK(report.size == bytes.size());
    FUZZ_CHECK(report.entries.size() == bytes.size() / kSpyRecordSize);
    FUZZ_CHECK(report.tornBytes == bytes.size() % kSpyRecordSize);
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const SpyEntry& e = report.entries[i];
        FUZZ_CHECK(e.number == i + 1);
        FUZZ_CHECK(std::string(reinterpret_cast<const char*>(e.record.raw.data()),
                               kSpyRecordSize) == bytes.substr(i * kSpyRecordSize, kSpyRecordSize));
    }
    FUZZ_CHECK(PrintableLines(report.problems));
    if (report.problems.empty())
        FUZZ_CHECK(!report.foreign && report.tornBytes == 0);
    if (report.foreign)
        FUZZ_CHECK(!report.problems.empty());

    ListingContext context;
    context.directory = "/game";
    FUZZ_CHECK(Printable(SpiesTable(report, players, context)));
    FUZZ_CHECK(Printable(SpiesJson(report, players, context)));

    if (report.foreign)
        return 0;
    const SpyRepair repair = PlanSpyRepair(report, players);
    FUZZ_CHECK(PrintableLines(repair.changes));
    FUZZ_CHECK(repair.bytes.size() % kSpyRecordSize == 0);
    // The kept records are whole records of the file, in the file's order.
    size_t from = 0;
    for (size_t at = 0; at < repair.bytes.size(); at += kSpyRecordSize) {
        const std::string record = repair.bytes.substr(at, kSpyRecordSize);
        while (from < report.entries.size() &&
               bytes.compare(from * kSpyRecordSize, kSpyRecordSize, record) != 0)
            ++from;
        FUZZ_CHECK(from < report.entries.size());
        ++from;
    }
    // One line per record left out, and one for a torn tail.
    const size_t kept = repair.bytes.size() / kSpyRecordSize;
    FUZZ_CHECK(repair.changes.size() ==
               report.entries.size() - kept + (report.tornBytes > 0 ? 1 : 0));
    // The repaired file has nothing left to repair.
    const SpyFileReport again = InspectSpyFile(repair.bytes, players);
    if (!again.foreign) {
        FUZZ_CHECK(again.tornBytes == 0);
        const SpyRepair twice = PlanSpyRepair(again, players);
        FUZZ_CHECK(twice.changes.empty() && twice.bytes == repair.bytes);
    }
    return 0;
}
