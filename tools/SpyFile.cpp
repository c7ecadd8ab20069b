// ZEVUR.DAT as a sysop sees it: the records with their states, the problems
// of the file, the test for a file that is no spy file, and the repair.
//
// A file is taken for a foreign one (never repaired) when its records make
// no sense as spies: a spy file always holds zero bytes (an arrival tick of 0
// or a small one, the padding behind a short codename), and most of its
// records have a codename of at most 12 characters, a skill of 1 to 100 and
// planets for location and destination. The owner byte does not count: every
// value is a state the listing names (live, dropped, stray), and a repair,
// which leaves out the dropped records, must not turn a file of many stray
// ones into one the tool refuses.
#include "tools/SpyFile.h"

#include <algorithm>
#include <map>

#include "tools/SysopText.h"

namespace {

constexpr uint8_t kCodenameCapacity = 12;
constexpr uint8_t kDropped = 255;
constexpr uint8_t kPlayerLimit = 100;
constexpr uint8_t kPlanetLimit = 100;
// Fewer whole records than this say too little to call a file foreign.
constexpr size_t kFewestToJudge = 3;

bool MakesSense(const SpyEntry& entry) {
    const SpyRecord& r = entry.record;
    return entry.codenameLength <= kCodenameCapacity && r.Skill >= 1 && r.Skill <= 100 &&
           r.Location < kPlanetLimit && r.Destination < kPlanetLimit;
}

std::string Player(uint8_t player, const PlayerNames& players) {
    std::string name = players.Of(player);
    std::string text = "player " + std::to_string(player);
    return name.empty() ? text : text + " (" + name + ")";
}

std::string Record(const SpyEntry& entry) {
    std::string text = "record " + std::to_string(entry.number);
    if (!entry.record.Codename.empty())
        text += " \"" + ShowCp437(entry.record.Codename) + "\"";
    return text;
}

std::string NoPlanet(const SpyEntry& entry, const char* field, uint8_t place) {
    std::string what = place == 100 ? " (the Shipyards)" : place == 255 ? " (nowhere)" : "";
    return Record(entry) + ": " + field + " " + std::to_string(place) + what + " is no planet";
}

// "1", "1 and 4", "1, 4 and 6".
std::string NumberList(const std::vector<size_t>& numbers) {
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            text += i + 1 == numbers.size() ? " and " : ", ";
        text += std::to_string(numbers[i]);
    }
    return text;
}

// Record numbers of the live records of each player that has more than one.
std::map<uint8_t, std::vector<size_t>> Duplicates(const std::vector<SpyEntry>& entries) {
    std::map<uint8_t, std::vector<size_t>> byOwner;
    for (const SpyEntry& e : entries) {
        if (e.state == SpyState::Live)
            byOwner[e.record.Owner].push_back(e.number);
    }
    std::erase_if(byOwner, [](const auto& item) { return item.second.size() < 2; });
    return byOwner;
}

}  // namespace

std::string PlayerNames::Of(uint8_t player) const {
    return player < names.size() ? ShowCp437(names[player]) : std::string();
}

const char* SpyStateName(SpyState state) {
    switch (state) {
        case SpyState::Live:
            return "live";
        case SpyState::Dropped:
            return "dropped";
        case SpyState::Stray:
            return "stray";
    }
    return "?";
}

SpyFileReport InspectSpyFile(std::string_view bytes, const PlayerNames& players) {
    SpyFileReport report;
    report.size = bytes.size();
    const size_t whole = bytes.size() / kSpyRecordSize;
    report.tornBytes = bytes.size() % kSpyRecordSize;
    for (size_t i = 0; i < whole; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + i * kSpyRecordSize);
        SpyEntry entry;
        entry.number = i + 1;
        entry.record = DecodeSpyRecord(p);
        entry.codenameLength = p[0];
        const uint8_t owner = entry.record.Owner;
        entry.state = owner == kDropped      ? SpyState::Dropped
                      : owner < kPlayerLimit ? SpyState::Live
                                             : SpyState::Stray;
        report.senseless += MakesSense(entry) ? 0U : 1U;
        report.entries.push_back(entry);
    }
    const bool noZeroByte = bytes.find('\0') == std::string_view::npos;
    report.foreign =
        (whole > 0 && noZeroByte) || (whole >= kFewestToJudge && report.senseless * 2 > whole);
    if (report.foreign) {
        report.problems.push_back("no spy file: " + std::to_string(report.senseless) + " of " +
                                  std::to_string(whole) + " records make no sense as spies" +
                                  (noZeroByte ? " and it holds no zero byte" : ""));
        return report;
    }

    if (report.tornBytes > 0) {
        report.problems.push_back("torn tail: " + std::to_string(report.tornBytes) +
                                  " bytes after the last whole record (record " +
                                  std::to_string(whole) + "); the door stops with error 100");
    }
    for (const auto& [owner, numbers] : Duplicates(report.entries)) {
        report.problems.push_back(Player(owner, players) + " has " +
                                  std::to_string(numbers.size()) +
                                  " live records: " + NumberList(numbers));
    }
    for (const SpyEntry& e : report.entries) {
        if (e.record.Location >= kPlanetLimit)
            report.problems.push_back(NoPlanet(e, "location", e.record.Location));
        if (e.record.Destination >= kPlanetLimit)
            report.problems.push_back(NoPlanet(e, "destination", e.record.Destination));
        if (e.codenameLength > kCodenameCapacity) {
            report.problems.push_back(Record(e) + ": codename length " +
                                      std::to_string(e.codenameLength) + " is above 12");
        }
    }
    return report;
}

SpyRepair PlanSpyRepair(const SpyFileReport& report, const PlayerNames& players) {
    SpyRepair repair;
    std::map<uint8_t, size_t> firstOf;  // player -> his kept live record
    for (const SpyEntry& e : report.entries) {
        if (e.state == SpyState::Dropped) {
            repair.changes.push_back("dropped " + Record(e) +
                                     ": a fired or caught spy (owner 255)");
            continue;
        }
        if (e.state == SpyState::Live) {
            auto [kept, first] = firstOf.emplace(e.record.Owner, e.number);
            if (!first) {
                repair.changes.push_back("dropped " + Record(e) + ": a second live record of " +
                                         Player(e.record.Owner, players) + ", record " +
                                         std::to_string(kept->second) + " is kept");
                continue;
            }
        }
        repair.bytes.append(reinterpret_cast<const char*>(e.record.raw.data()), kSpyRecordSize);
    }
    if (report.tornBytes > 0) {
        repair.changes.push_back("dropped the torn tail of " + std::to_string(report.tornBytes) +
                                 " bytes after record " + std::to_string(report.entries.size()));
    }
    return repair;
}
