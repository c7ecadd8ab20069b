// A node of a game shared between hosts, reduced to its work on the shared
// spy files, and the check of what all such nodes left behind. The
// multi-host test (tests/sharedfs/) runs many of these on several hosts at
// once on one cluster file system.
//
//   spy_host_visits world DIR
//     writes PLANETS.KR: 100 planets nobody owns, so that entry passes
//     draw but post nothing and every message is one a node posted itself.
//   spy_host_visits visits DIR PLAYER SECONDS JOURNAL STOPFILE
//     visits for SECONDS: each an entry pass, a look for the player's spy
//     (he must be exactly as this node left him), then one command: hire
//     when he has none, else in turn move, report, sweep, move, fire; and
//     one message of kind 200 whose data names player and visit. JOURNAL
//     gets every message once it is in the stack, every fault, and the
//     spy as this node left him. The first fault or run-time error ends
//     the node and creates STOPFILE, which ends the others at their next
//     visit.
//   spy_host_visits hold DIR HELD GO
//     takes the shared lock as a node does, creates HELD, waits for GO (the
//     test cuts this host off meanwhile and lets another host take the
//     lock), then appends a message as if it still held the lock. Exit 0
//     when the door refused to write (run-time error 37), 1 when it wrote.
//   spy_host_visits check DIR JOURNAL...
//     every message journaled is in MSGSTACK.KR exactly once, nothing else
//     is there, and every node that ended well left its spy in ZEVUR.DAT
//     exactly once as it said (or none). Prints the figures.
//
// Exit 0 when done (or checked) without fault, 5 on a fault, the error
// number on a run-time error, 64 on bad arguments.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "os/FileLock.h"
#include "os/FileSystemType.h"
#include "os/Files.h"
#include "os/FilesByName.h"
#include "spy/Game.h"
#include "spy/SpyRecords.h"

namespace {

constexpr int kFault = 5;
constexpr int32_t kTick = 1000;
constexpr uint8_t kMessageKind = 200;

// The spy as the node left him: none, or his skill and where he stands.
struct Expected {
    bool has = false;
    int skill = 0;
    int location = 0;
};

std::string Describe(const Expected& e) {
    if (!e.has)
        return "none";
    return std::to_string(e.skill) + "@" + std::to_string(e.location);
}

std::string Describe(bool found, const SpyRecord& spy) {
    if (!found)
        return "none";
    return std::to_string(spy.Skill) + "@" + std::to_string(spy.Location);
}

// A record of the file: a spy still travelling stands where he goes.
std::string DescribeStored(const SpyRecord& spy) {
    return std::to_string(spy.Skill) + "@" + std::to_string(spy.Destination);
}

// The game state of this node's caller, one per process.
Game game;

int World() {
    std::string planets(100 * kPlanetRecordSize, '\0');
    for (size_t n = 0; n < 100; ++n) {
        PlanetRecord r;
        r.Owner = kNobody;
        EncodePlanet(r, reinterpret_cast<uint8_t*>(&planets[n * kPlanetRecordSize]));
    }
    ReplaceFile("PLANETS.KR", "PLANETS.TMP", planets);
    return 0;
}

enum class Command { Move, Report, Sweep, Fire };
constexpr Command kCycle[] = {Command::Move, Command::Report, Command::Sweep, Command::Move,
                              Command::Fire};

class Node {
  public:
    Node(int player, std::ofstream& journal) : player_(player), journal_(journal) {}

    // One visit; false after a fault (journaled).
    bool Visit() {
        UpdateSpiesOnEntry(game.spyFile, game.info, game.random);
        const bool found = FindMySpy(game);
        if (found != expected_.has || (found && (game.mySpy.Skill != expected_.skill ||
                                                 game.mySpy.Location != expected_.location)))
            return Fault("found " + Describe(found, game.mySpy));
        if (!found) {
            Hire();
        } else {
            switch (kCycle[step_++ % std::size(kCycle)]) {
                case Command::Move:
                    Move();
                    break;
                case Command::Report:
                    ReadPlanet(game.mySpy.Location, game.planet);
                    break;
                case Command::Sweep:
                    if (!Sweep())
                        return false;
                    break;
                case Command::Fire:
                    if (!Fire())
                        return false;
                    break;
            }
        }
        const int32_t data = player_ * 1000000 + visit_;
        PostMessage(static_cast<uint8_t>(player_), static_cast<uint8_t>(player_), kMessageKind,
                    data);
        journal_ << "m " << data << "\n";
        ++visit_;
        return true;
    }

    int visits() const { return visit_; }
    const Expected& expected() const { return expected_; }

  private:
    bool Fault(const std::string& what) {
        journal_ << "fault visit " << visit_ << ": player " << player_ << " expected "
                 << Describe(expected_) << ", " << what << "\n";
        return false;
    }

    void Hire() {
        game.mySpy = SpyRecord{};
        game.mySpy.Codename = "P" + std::to_string(player_);
        game.mySpy.Owner = static_cast<uint8_t>(player_);
        game.mySpy.Skill = 1;
        game.mySpy.Location = static_cast<uint8_t>(player_ % 100);
        game.mySpy.Destination = game.mySpy.Location;
        SaveMySpy(game);
        game.hasSpy = true;
        expected_ = {true, 1, game.mySpy.Location};
    }

    // On: skill + 1 (a spy at 100 stays there), arriving at the next entry.
    void Move() {
        if (game.mySpy.Skill < 100)
            game.mySpy.Skill = static_cast<uint8_t>(game.mySpy.Skill + 1);
        game.mySpy.Destination = static_cast<uint8_t>((game.mySpy.Location + 1) % 100);
        game.mySpy.ArrivalTick = kTick;
        SaveMySpy(game);
        expected_ = {true, game.mySpy.Skill, game.mySpy.Destination};
    }

    // A sweep's rewrite that decides nothing: every record stays, and the
    // node's own is in the snapshot once, as it left him.
    bool Sweep() {
        const std::vector<SpyRecord> all = ReadSpySnapshot();
        int mine = 0;
        for (const SpyRecord& spy : all) {
            if (spy.Owner != player_)
                continue;
            ++mine;
            if (spy.Skill != expected_.skill || spy.Location != expected_.location)
                return Fault("sweep read " + Describe(true, spy));
        }
        if (mine != 1)
            return Fault("sweep read " + std::to_string(mine) + " records");
        ApplySpyDecisions(game.spyFile, all, all);
        return true;
    }

    bool Fire() {
        game.mySpy.Codename.clear();
        game.mySpy.Owner = kNobody;
        if (!WriteOverPlayerSpyRecord(game.spyFile, game.info.PlayerNumber, game.mySpy))
            return Fault("fire found no record");
        game.hasSpy = false;
        expected_ = {};
        return true;
    }

    int player_;
    std::ofstream& journal_;
    Expected expected_;
    int visit_ = 0;
    size_t step_ = 0;
};

int Visits(int player, int seconds, const std::string& journalPath, const std::string& stopFile) {
    std::ofstream journal(journalPath, std::ios::trunc);
    game.info.PlayerNumber = static_cast<uint8_t>(player);
    game.info.CurrentTick = kTick;
    game.info.SecurityLevel = 0;
    Node node(player, journal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline && !std::filesystem::exists(stopFile)) {
        try {
            if (!node.Visit()) {
                status = kFault;
                break;
            }
        } catch (const RuntimeError& error) {
            journal << "error visit " << node.visits() << ": player " << player
                    << ": run-time error " << error.code << ": " << error.cause << "\n";
            status = error.code;
            break;
        }
        journal.flush();
    }
    if (status != 0) {
        std::ofstream stop(stopFile, std::ios::app);
        stop << "player " << player << "\n";
    } else {
        journal << "end visits " << node.visits() << " spy " << Describe(node.expected()) << "\n";
    }
    journal.flush();
    return status;
}

// What one journal says.
struct Journal {
    std::string path;
    std::vector<int32_t> messages;
    std::vector<std::string> faults;
    bool ended = false;
    int visits = 0;
    std::string spy;  // as Describe(Expected) wrote it
};

Journal ReadJournal(const std::string& path) {
    Journal j;
    j.path = path;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "m") {
            int32_t data = 0;
            words >> data;
            j.messages.push_back(data);
        } else if (word == "end") {
            std::string label;
            words >> label >> j.visits >> label >> j.spy;
            j.ended = true;
        } else {
            j.faults.push_back(line);
        }
    }
    return j;
}

int Check(const std::vector<std::string>& journals) {
    int faults = 0;
    auto fault = [&](const std::string& what) {
        if (++faults <= 20)
            std::printf("fault: %s\n", what.c_str());
    };
    const std::string spies = FileExists(kSpyFileName) ? ReadWholeFile(kSpyFileName) : "";
    const std::string stack = FileExists("MSGSTACK.KR") ? ReadWholeFile("MSGSTACK.KR") : "";
    if (spies.size() % kSpyRecordSize != 0)
        fault("ZEVUR.DAT is " + std::to_string(spies.size()) + " bytes, not whole records");
    if (stack.size() % kMessageEntrySize != 0)
        fault("MSGSTACK.KR is " + std::to_string(stack.size()) + " bytes, not whole entries");

    std::map<int32_t, int> inStack;
    for (size_t at = 0; at + kMessageEntrySize <= stack.size(); at += kMessageEntrySize) {
        const MessageStackEntry m =
            DecodeMessage(reinterpret_cast<const uint8_t*>(stack.data() + at));
        if (m.Kind != kMessageKind || m.Recipient != m.Data / 1000000 ||
            m.OtherPlayer != m.Recipient) {
            fault("message " + std::to_string(at / kMessageEntrySize) + " is torn or foreign");
            continue;
        }
        ++inStack[m.Data];
    }
    std::map<int, std::vector<SpyRecord>> byOwner;
    for (size_t at = 0; at + kSpyRecordSize <= spies.size(); at += kSpyRecordSize) {
        const SpyRecord spy = DecodeSpyRecord(reinterpret_cast<const uint8_t*>(spies.data() + at));
        if (spy.Owner != kNobody)
            byOwner[spy.Owner].push_back(spy);
    }

    long visits = 0;
    long journaled = 0;
    for (const std::string& path : journals) {
        const Journal j = ReadJournal(path);
        for (const std::string& f : j.faults) fault(f);
        for (int32_t data : j.messages) {
            ++journaled;
            const int times = inStack.count(data) != 0 ? inStack[data] : 0;
            if (times != 1)
                fault("message " + std::to_string(data) + " is in the stack " +
                      std::to_string(times) + " times");
            inStack.erase(data);
        }
        visits += static_cast<long>(j.messages.size());
        if (!j.ended) {
            if (j.faults.empty())
                fault(path + " did not end");
            continue;
        }
        const int player = j.messages.empty() ? -1 : j.messages.front() / 1000000;
        if (player < 0)
            continue;
        const std::vector<SpyRecord>& records = byOwner[player];
        std::string left = records.empty() ? "none" : "";
        for (const SpyRecord& spy : records) {
            if (!left.empty())
                left += " and ";
            left += DescribeStored(spy);
        }
        if (left != j.spy)
            fault("player " + std::to_string(player) + " left his spy " + j.spy +
                  ", ZEVUR.DAT holds " + left);
    }
    for (const auto& [data, times] : inStack)
        fault("message " + std::to_string(data) + " is in the stack " + std::to_string(times) +
              " times but was never posted");
    std::printf("nodes %zu, visits (operations) %ld, messages %zu of %ld, faults %d\n",
                journals.size(), visits, stack.size() / kMessageEntrySize, journaled, faults);
    return faults == 0 ? 0 : kFault;
}

int Hold(const std::string& held, const std::string& go) {
    FileLock lock(kSharedLockName);
    { std::ofstream(held) << getpid() << "\n"; }
    // The test says when: it waits for this host to be cut off and back.
    for (int ms = 0; !std::filesystem::exists(go); ms += 50) {
        if (ms > 300000)
            return 2;
        usleep(50000);
    }
    try {
        DosFile file = FileExists("MSGSTACK.KR") ? DosFile::Open("MSGSTACK.KR", OpenMode::ReadWrite)
                                                 : DosFile::OpenOrCreate("MSGSTACK.KR");
        file.Seek(file.Size());
        MessageStackEntry m;
        m.Recipient = 99;
        m.OtherPlayer = 99;
        m.Kind = kMessageKind;
        m.Data = 99000000;
        const auto bytes = EncodeMessage(m);
        file.Write(bytes.data(), bytes.size());
        file.Close();
    } catch (const RuntimeError& error) {
        std::printf("refused: run-time error %d: %s\n", error.code, error.cause.c_str());
        return error.code == kErrorLockLost ? 0 : 1;
    }
    std::printf("wrote as if it held the lock\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 64;
    const std::string mode = argv[1];
    std::filesystem::current_path(argv[2]);
    // As the door does: a lock checks that it is still held where it can be
    // taken away.
    SetSharedLockChecks(FileSystemOf(".").kind != FileSystemKind::Local);
    try {
        if (mode == "world")
            return World();
        if (mode == "visits" && argc == 7)
            return Visits(std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
        if (mode == "hold" && argc == 5)
            return Hold(argv[3], argv[4]);
        if (mode == "check")
            return Check(std::vector<std::string>(argv + 3, argv + argc));
    } catch (const RuntimeError& error) {
        std::fprintf(stderr, "Runtime error %d: %s\n", error.code, error.cause.c_str());
        return error.code;
    }
    return 64;
}
