// The listing of zevur-spies as a table and as JSON. Places are named as the
// door names them when a game info file gave the sector names, else by their
// planet codes; travel is shown as the ticks still to go when the current
// tick is known.
#include "tools/SpiesListing.h"

#include "gamedata/Map.h"
#include "tools/SysopText.h"

namespace {

// Turns an inspected spy file into one string, either a table or a JSON document, and leaves the
// report unchanged. Both forms walk report.entries in file order and use the same helpers for
// place names, travel, ticks left and totals, so they agree on what a record means. The table
// flattens values into text cut to column widths, while the JSON keeps the raw numbers beside the
// names. What the context lacks shows as a fallback: planet codes without sector names, arrival
// ticks or null without a current tick.
constexpr uint8_t kShipyardsPlace = 100;

// The tens pick the letter and the units the digit: 0 is A0, 47 is E7, 99 is J9. A number from 100
// up would run past J, so PlaceName sorts those out first.
std::string PlanetCode(uint8_t n) {
    return std::string(1, static_cast<char>('A' + n / 10)) + static_cast<char>('0' + n % 10);
}

std::string PlaceName(uint8_t place, const ListingContext& context) {
    // Has to come first: values above 100 are neither planet nor Shipyards, so LocationName is not
    // asked about them, and 255 reads "none (255)".
    if (place > kShipyardsPlace)
        return "none (" + std::to_string(place) + ")";
    // The Shipyards have no planet code, so LocationName names them even when no game info file
    // was read and info is empty.
    if (place == kShipyardsPlace || !context.gameInfoName.empty())
        return ShowCp437(LocationName(context.info, place));
    return PlanetCode(place);
}

bool Travelling(const SpyRecord& r) {
    // Either sign is enough. A record with tick 0 but another destination counts as travelling,
    // and so does one with a tick set whose two places are equal.
    return r.ArrivalTick != 0 || r.Destination != r.Location;
}

// Ticks until the arrival, 0 when it is due at the next start of the module.
std::optional<int64_t> TicksToGo(const SpyRecord& r, const ListingContext& context) {
    // No value stands for two cases, a spy at rest and an unknown clock. SpiesTable tells them
    // apart by asking Travelling first; the JSON writes null for both.
    if (!Travelling(r) || !context.tick)
        return std::nullopt;
    // Subtracted in 64 bits, since two 32-bit ticks far apart, such as 2147483647 and -1, differ
    // by more than 32 bits can hold.
    int64_t left = static_cast<int64_t>(r.ArrivalTick) - *context.tick;
    return left > 0 ? left : 0;
}

// Columns of the sysop's terminal that a UTF-8 text takes: one per glyph.
size_t Columns(const std::string& utf8) {
    size_t n = 0;
    // UTF-8 continuation bytes have 10 as their top bits and are not counted, so a glyph of two or
    // three bytes adds one.
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// `utf8` cut or padded to `width` columns.
std::string Fit(const std::string& utf8, size_t width, bool right = false) {
    std::string text;
    size_t columns = 0;
    for (size_t i = 0; i < utf8.size();) {
        size_t len = 1;
        while (i + len < utf8.size() && (static_cast<unsigned char>(utf8[i + len]) & 0xC0) == 0x80)
            ++len;
        // Tested before the append, so the text ends at a whole glyph and never exceeds width; the
        // unsigned subtraction for the padding below relies on that.
        if (columns == width)
            break;
        text.append(utf8, i, len);
        ++columns;
        i += len;
    }
    std::string pad(width - Columns(text), ' ');
    return right ? pad + text : text + pad;
}

// The table's columns: number, codename, owner (number and name), where he
// stands, where he goes, ETA, skill, state.
constexpr size_t kNumberWidth = 4, kCodenameWidth = 12, kOwnerWidth = 3, kNameWidth = 21,
                 kPlaceWidth = 10, kEtaWidth = 5, kSkillWidth = 5;

std::string Row(const std::string& number, const std::string& codename, const std::string& owner,
                const std::string& place, const std::string& destination, const std::string& eta,
                const std::string& skill, const std::string& state) {
    // The owner cell holds number, space and name, 3 + 1 + 21 = 25 columns. The state comes last
    // and is not padded.
    return Fit(number, kNumberWidth, true) + "  " + Fit(codename, kCodenameWidth) + "  " +
           Fit(owner, kOwnerWidth + 1 + kNameWidth) + "  " + Fit(place, kPlaceWidth) + "  " +
           Fit(destination, kPlaceWidth) + "  " + Fit(eta, kEtaWidth, true) + "  " +
           Fit(skill, kSkillWidth, true) + "  " + state + "\n";
}

struct Totals {
    size_t live = 0, dropped = 0, stray = 0, travelling = 0;
};

Totals Count(const SpyFileReport& report) {
    Totals t;
    for (const SpyEntry& e : report.entries) {
        t.live += e.state == SpyState::Live;
        t.dropped += e.state == SpyState::Dropped;
        t.stray += e.state == SpyState::Stray;
        // Counted whatever the state, so a dropped or stray record can be among the travelling
        // ones as well.
        t.travelling += Travelling(e.record);
    }
    return t;
}

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string SpiesTable(const SpyFileReport& report, const PlayerNames& players,
                       const ListingContext& context) {
    std::string out = std::string(kSpyFileName) + " in " + context.directory + ": " +
                      Plural(report.size, "byte", "bytes") + ", " +
                      Plural(report.entries.size(), "record", "records");
    if (context.tick)
        out += "; tick " + std::to_string(*context.tick) + " (" + context.gameInfoName + ")";
    out += "\n";
    for (const std::string& note : context.notes) out += "(" + note + ")\n";
    if (!report.entries.empty()) {
        out += Row("#", "Codename", "Owner", "Stands at", "Goes to", "ETA", "Skill", "State");
    }
    for (const SpyEntry& e : report.entries) {
        const SpyRecord& r = e.record;
        std::string eta = "-";
        if (Travelling(r)) {
            std::optional<int64_t> left = TicksToGo(r, context);
            // With arrival 103, tick 100 gives "3", tick 103 or later gives "due", and an unknown
            // tick gives "@103".
            eta = !left        ? "@" + std::to_string(r.ArrivalTick)
                  : *left == 0 ? "due"
                               : std::to_string(*left);
        }
        out += Row(std::to_string(e.number), ShowCp437(r.Codename),
                   Fit(std::to_string(r.Owner), kOwnerWidth, true) + " " + players.Of(r.Owner),
                   PlaceName(r.Location, context),
                   Travelling(r) ? PlaceName(r.Destination, context) : "-", eta,
                   std::to_string(r.Skill), SpyStateName(e.state));
    }
    Totals t = Count(report);
    out += "Totals: " + Plural(report.entries.size(), "record", "records") + ": " +
           std::to_string(t.live) + " live, " + std::to_string(t.dropped) + " dropped, " +
           std::to_string(t.stray) + " stray; " + std::to_string(t.travelling) + " travelling";
    if (report.tornBytes > 0)
        out += "; torn tail of " + Plural(report.tornBytes, "byte", "bytes");
    out += "\n";
    if (!report.problems.empty()) {
        out += Plural(report.problems.size(), "problem", "problems") +
               ": zevur-spies --check names them, --repair mends what it can\n";
    }
    return out;
}

std::string SpiesJson(const SpyFileReport& report, const PlayerNames& players,
                      const ListingContext& context) {
    auto place = [&](uint8_t n) { return JsonString(PlaceName(n, context)); };
    std::string out = "{\n  \"directory\": " + JsonString(context.directory) +
                      ",\n  \"file\": " + JsonString(kSpyFileName) +
                      ",\n  \"size\": " + std::to_string(report.size) + ",\n  \"gameInfo\": " +
                      (context.gameInfoName.empty() ? "null" : JsonString(context.gameInfoName)) +
                      ",\n  \"tick\": " + (context.tick ? std::to_string(*context.tick) : "null") +
                      ",\n  \"records\": [";
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const SpyEntry& e = report.entries[i];
        const SpyRecord& r = e.record;
        std::optional<int64_t> left = TicksToGo(r, context);
        // The comma goes before each record but the first, so the list never ends in one.
        out += std::string(i == 0 ? "\n" : ",\n") + "    {\"number\": " + std::to_string(e.number) +
               ", \"codename\": " + JsonString(ShowCp437(r.Codename)) +
               ", \"owner\": " + std::to_string(r.Owner) +
               ", \"ownerName\": " + JsonString(players.Of(r.Owner)) +
               ", \"location\": " + std::to_string(r.Location) +
               ", \"locationName\": " + place(r.Location) +
               ", \"destination\": " + std::to_string(r.Destination) +
               ", \"destinationName\": " + place(r.Destination) +
               ", \"travelling\": " + (Travelling(r) ? "true" : "false") +
               ", \"arrivalTick\": " + std::to_string(r.ArrivalTick) +
               ", \"eta\": " + (left ? std::to_string(*left) : "null") +
               ", \"skill\": " + std::to_string(r.Skill) +
               ", \"state\": " + JsonString(SpyStateName(e.state)) + "}";
    }
    Totals t = Count(report);
    out += std::string(report.entries.empty() ? "" : "\n  ") +
           "],\n  \"totals\": {\"records\": " + std::to_string(report.entries.size()) +
           ", \"live\": " + std::to_string(t.live) + ", \"dropped\": " + std::to_string(t.dropped) +
           ", \"stray\": " + std::to_string(t.stray) +
           ", \"travelling\": " + std::to_string(t.travelling) +
           ", \"tornBytes\": " + std::to_string(report.tornBytes) + "},\n  \"problems\": [";
    for (size_t i = 0; i < report.problems.size(); ++i)
        out += (i == 0 ? "" : ", ") + JsonString(report.problems[i]);
    out += "]\n}\n";
    return out;
}
