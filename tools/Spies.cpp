// zevur-spies: the sysop's view of ZEVUR.DAT. Lists its records (a table or
// JSON), checks it, and repairs it under the lock the doors take, through
// the same safe replacement the doors use, after a copy to ZEVUR.BAK.
// Nothing is written unless --repair is given, and never into a file that
// is missing, unreadable or no spy file at all. Only a repair may create
// the doors' lock file.
#include "tools/Spies.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "gamedata/HostWorld.h"
#include "os/FailureText.h"
#include "os/FileLock.h"
#include "os/Files.h"
#include "spy/SpyRecords.h"
#include "tools/SpiesListing.h"
#include "tools/SpyFile.h"
#include "tools/SysopText.h"
#include "tools/ToolInfo.h"

namespace {

constexpr int kExitProblems = 1;  // --check found problems, or a repair left some
constexpr int kExitUsage = 2;
constexpr int kExitError = 3;  // nothing could be read or written; nothing changed

constexpr const char* kBackupName = "ZEVUR.BAK";
constexpr const char* kPlayersFile = "USERS.KR";

constexpr const char* kUsage =
    "usage: zevur-spies [--dir DIR] [--node N] [--json | --check | --repair]\n"
    "       zevur-spies --help | --version\n"
    "Shows the spy records of ZEVUR.DAT in the game directory (the current one, or DIR):\n"
    "number, codename, owner, where he stands, where he goes and in how many ticks,\n"
    "skill, and whether the record is live, dropped (owner 255) or stray (owner 100-254).\n"
    "Options:\n"
    "  --dir DIR   the game directory\n"
    "  --node N    take the sector names and the current tick from KR-INFO.N\n"
    "              (default: the game info file of the lowest node in the directory)\n"
    "  --json      the same listing as JSON\n"
    "  --check     exit 0 when the file is sound, else print each problem on its own\n"
    "              line and exit 1: a torn tail, two live records of one player,\n"
    "              a location or destination that is no planet, a codename above 12\n"
    "  --repair    under the doors' lock, copy ZEVUR.DAT to ZEVUR.BAK, then rewrite it\n"
    "              with its whole records, without the torn tail, the dropped records\n"
    "              and the second live record of a player; prints what it changed\n"
    "  --help, -h  this text\n"
    "  --version   the program's name and version\n"
    "Exit codes: 0 done (the file is sound), 1 problems found or left, 2 bad command\n"
    "line, 3 the directory or the file could not be used (nothing was changed).\n";

enum class Mode { Table, Json, Check, Repair };

struct Options {
    Mode mode = Mode::Table;
    std::string dir;
    std::optional<int> node;
};

struct Failure {
    std::string message;
};

// Takes the value of --dir or --node; on a bad value returns false with a
// message in `error`.
bool TakeValue(std::string_view arg, std::string_view value, Options& options, std::string& error) {
    if (arg == "--dir") {
        if (value.empty()) {
            error = "--dir needs a directory";
            return false;
        }
        options.dir = value;
        return true;
    }
    int node = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), node);
    if (ec != std::errc() || end != value.data() + value.size() || node < 0 || node > 255) {
        error = "--node needs a node number from 0 to 255, not \"" + std::string(value) + "\"";
        return false;
    }
    options.node = node;
    return true;
}

// The mode an argument names, if it names one.
std::optional<Mode> ModeOf(std::string_view arg) {
    if (arg == "--json")
        return Mode::Json;
    if (arg == "--check")
        return Mode::Check;
    if (arg == "--repair")
        return Mode::Repair;
    return std::nullopt;
}

// Fills `options`; on bad input returns false with a message in `error`.
// --help or --version where an option may stand ends the reading there, with
// `info` set.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error, InfoRequest& info) {
    bool modeGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        info = ToolInfoRequestOf(arg);
        if (info != InfoRequest::None)
            return true;
        if (const std::optional<Mode> mode = ModeOf(arg)) {
            if (modeGiven && options.mode != *mode) {
                error = "choose one of --json, --check and --repair, not also " + std::string(arg);
                return false;
            }
            modeGiven = true;
            options.mode = *mode;
            continue;
        }
        if (arg != "--dir" && arg != "--node") {
            error = "unknown argument " + std::string(arg);
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return false;
        }
        if (!TakeValue(arg, argv[++i], options, error))
            return false;
    }
    return true;
}

// Sector names and the tick from one game info file into the context (whose
// info LocationName reads). Without --node, a missing or bad file is only a note.
void LoadGameInfo(const Options& options, ListingContext& context) {
    std::optional<int> node = options.node;
    if (!node) {
        const std::vector<uint8_t> nodes = GameInfoNodes();
        if (!nodes.empty())
            node = nodes.front();
    }
    if (!node) {
        context.notes.push_back("no game info file: places by planet code, no current tick");
        return;
    }
    const std::string name = GameInfoFileName(static_cast<uint8_t>(*node));
    GameInfoRecord info;
    try {
        info = ParseGameInfo(ReadWholeFile(name));
    } catch (const RuntimeError& error) {
        std::string why = name + ": " + ReasonText(error.code);
        if (options.node)
            throw Failure{"cannot read " + name + " in " + context.directory + ": " +
                          ReasonText(error.code)};
        context.notes.push_back("game info not used: " + why);
        return;
    }
    context.gameInfoName = name;
    context.info = info;
    context.tick = info.CurrentTick;
}

PlayerNames LoadPlayers(ListingContext& context) {
    PlayerNames players;
    try {
        std::string users = ReadWholeFile(kPlayersFile);
        for (size_t at = 0; at + kPlayerRecordSize <= users.size(); at += kPlayerRecordSize) {
            players.names.push_back(
                DecodePlayer(reinterpret_cast<const uint8_t*>(users.data() + at)).Name);
        }
    } catch (const RuntimeError& error) {
        context.notes.push_back(std::string("no player names: ") + kPlayersFile + ": " +
                                ReasonText(error.code));
    }
    return players;
}

// Fails with a clear message when ZEVUR.DAT is missing or cannot be opened,
// before any lock file is made in a directory that may be no game directory.
void RequireSpyFile(const std::string& dir) {
    try {
        DosFile file = DosFile::Open(kSpyFileName, OpenMode::Read);
        file.Close();
    } catch (const RuntimeError& error) {
        if (error.code == kErrorFileNotFound) {
            throw Failure{std::string("no ") + kSpyFileName + " in " + dir +
                          " (no spy has been hired there yet, or it is not the game directory)"};
        }
        throw Failure{std::string("cannot read ") + kSpyFileName + " in " + dir + ": " +
                      ReasonText(error.code)};
    }
}

std::string ReadSpyFileBytes(const std::string& dir) {
    try {
        return ReadWholeFile(kSpyFileName);
    } catch (const RuntimeError& error) {
        throw Failure{std::string("cannot read ") + kSpyFileName + " in " + dir + ": " +
                      ReasonText(error.code)};
    }
}

void RefuseForeign(const SpyFileReport& report, const std::string& dir) {
    if (report.foreign) {
        throw Failure{std::string(kSpyFileName) + " in " + dir + " is " + report.problems.front() +
                      "; nothing changed"};
    }
}

void PrintLines(const std::vector<std::string>& lines, const char* prefix = "") {
    for (const std::string& line : lines) std::printf("%s%s\n", prefix, line.c_str());
}

// The listing and the check read the file under the doors' lock, for a
// snapshot that no node is changing. They create no file: without a lock
// file (no door has changed the file yet) or in a directory the sysop may
// only read, the file is read without the lock; every rewrite of a door is
// a rename, so the read still sees one whole version of it.
int ShowOrCheck(const Options& options, ListingContext& context, const PlayerNames& players) {
    std::string bytes;
    {
        std::optional<FileLock> lock;
        if (std::filesystem::exists(ResolveFileName(kSharedLockName))) {
            try {
                lock.emplace(kSharedLockName);
            } catch (const RuntimeError& error) {
                context.notes.push_back(std::string("read without the doors' lock: ") +
                                        kSharedLockName + ": " + ReasonText(error.code));
            }
        }
        bytes = ReadSpyFileBytes(context.directory);
    }
    SpyFileReport report = InspectSpyFile(bytes, players);
    RefuseForeign(report, context.directory);
    switch (options.mode) {
        case Mode::Json:
            std::fputs(SpiesJson(report, players, context).c_str(), stdout);
            return 0;
        case Mode::Check:
            if (report.problems.empty()) {
                std::printf("%s is sound: %zu records\n", kSpyFileName, report.entries.size());
                return 0;
            }
            PrintLines(report.problems);
            return kExitProblems;
        default:
            std::fputs(SpiesTable(report, players, context).c_str(), stdout);
            return 0;
    }
}

int Repair(ListingContext& context, const PlayerNames& players) {
    const std::string& dir = context.directory;
    // A foreign file is refused before the lock file is made.
    RefuseForeign(InspectSpyFile(ReadSpyFileBytes(dir), players), dir);
    std::optional<FileLock> lock;
    try {
        lock.emplace(kSharedLockName);
    } catch (const RuntimeError& error) {
        throw Failure{std::string("cannot take the doors' lock ") + kSharedLockName + " in " + dir +
                      ": " + ReasonText(error.code) + "; nothing changed"};
    }
    const std::string old = ReadSpyFileBytes(dir);
    SpyFileReport report = InspectSpyFile(old, players);
    RefuseForeign(report, dir);
    SpyRepair repair = PlanSpyRepair(report, players);
    if (repair.changes.empty()) {
        std::printf("%s needs no repair: nothing changed\n", kSpyFileName);
    } else {
        const char* step = kBackupName;
        try {
            // The backup is like ZEVUR.DAT (owner, group, mode), never like
            // whatever held its name: another user may have made that.
            ReplaceFile(ResolveFileName(kBackupName), kSpyTempFileName, old, kSpyFileName);
            step = kSpyFileName;
            ReplaceFile(ResolveFileName(kSpyFileName), kSpyTempFileName, repair.bytes);
        } catch (const RuntimeError& error) {
            throw Failure{std::string("cannot repair: writing ") + step + " in " + dir + ": " +
                          ReasonText(error.code) + "; " + kSpyFileName + " is unchanged"};
        }
        lock.reset();
        // A replacement that stands but may not survive a power loss.
        for (const std::string& warning : TakeFileWarnings())
            std::fprintf(stderr, "%s\n", warning.c_str());
        PrintLines(repair.changes);
        std::printf("%s: %zu records, %zu bytes -> %zu records, %zu bytes; the old file is in %s\n",
                    kSpyFileName, report.entries.size(), old.size(),
                    repair.bytes.size() / kSpyRecordSize, repair.bytes.size(), kBackupName);
        report = InspectSpyFile(repair.bytes, players);
    }
    // What a repair does not decide for the sysop stays as it is.
    PrintLines(report.problems, "not mended: ");
    return report.problems.empty() ? 0 : kExitProblems;
}

}  // namespace

int RunZevurSpies(int argc, char** argv) {
    Options options;
    std::string error;
    InfoRequest info = InfoRequest::None;
    if (!ParseOptions(argc, argv, options, error, info)) {
        std::fprintf(stderr, "zevur-spies: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (info != InfoRequest::None)
        return AnswerToolInfoRequest(info, "zevur-spies", kUsage);
    std::string directory = options.dir.empty() ? "." : options.dir;
    try {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!options.dir.empty()) {
            fs::current_path(options.dir, ec);
            if (ec)
                throw Failure{"cannot use " + options.dir +
                              " as the game directory: " + ec.message()};
        }
        ListingContext context;
        context.directory = fs::current_path(ec).string();
        directory = context.directory;
        RequireSpyFile(context.directory);
        LoadGameInfo(options, context);
        PlayerNames players = LoadPlayers(context);
        if (options.mode == Mode::Repair)
            return Repair(context, players);
        return ShowOrCheck(options, context, players);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "zevur-spies: %s\n", failure.message.c_str());
        return kExitError;
    } catch (const RuntimeError& failure) {
        // A failure no step above named in its own words (the directory
        // cannot be listed): its cause, and the documented exit code.
        const std::string cause = failure.cause.empty() ? ReasonText(failure.code) : failure.cause;
        std::fprintf(stderr, "zevur-spies: cannot use the game directory %s: %s; nothing changed\n",
                     directory.c_str(), cause.c_str());
        return kExitError;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zevur-spies: %s: %s; nothing changed\n", directory.c_str(),
                     failure.what());
        return kExitError;
    }
}
