// The shared files after a power loss at any moment of a visit. The file
// operations of real visits of the built door are recorded with strace
// (creations, writes, truncations, flushes of files and of the directory,
// renames, removals); then, at every point between two of them, the files
// are built as the disk could hold them after the power went: what a file
// held at its last flush, and of its writes since, any subset of the ones
// that overwrite bytes it held, and a prefix of the ones that make it longer
// (its length moves on only with its data); of the directory's changes
// since its last flush, a prefix (a rename is kept or lost until the
// directory was flushed). ZEVUR.DAT must always be one whole version the
// visit made, MSGSTACK.KR the old entries and whole new ones in order, and
// KR-INFO.1 the old or the new file; and the next visit plays on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "gamedata/HostRecords.h"
#include "spy/SpyRecords.h"
#include "tests/support/DoorRun.h"
#include "tests/support/MenuWorld.h"
#include "tests/support/SpyFixtures.h"
#include "tests/support/VisitRun.h"

namespace {

using doortest::DoorOptions;
using menutest::ReadFile;

using visittest::kInfo;
using visittest::kStack;
const std::vector<std::string>& kShared = visittest::kSharedFiles;

// One recorded operation on a shared file or on the game directory.
struct FileOp {
    enum Kind { Create, Truncate, Write, Sync, SyncDirectory, Rename, Unlink } kind;
    std::string name;  // the file (Rename: its old name)
    std::string to;    // Rename: the new name
    int64_t at = 0;    // Write: the offset; Truncate: the length
    std::string bytes;
};

std::string Unescape(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 4 <= hex.size() && hex.compare(i, 2, "\\x") == 0; i += 4)
        bytes += static_cast<char>(std::stoi(hex.substr(i + 2, 2), nullptr, 16));
    return bytes;
}

// The operations of a trace made with strace -f -y -xx, on the files of
// `dir` that are shared; false when a line could not be understood.
bool ParseTrace(const std::string& path, const std::string& dir, std::vector<FileOp>& ops,
                std::string& problem) {
    // With -xx every path and name is in \xNN form: H matches one, U decodes.
    static const std::string H = R"((?:\\x[0-9a-f]{2})*)";
    static const std::regex kOpen("openat\\(AT_FDCWD<(" + H + ")>, \"(" + H +
                                  ")\", ([A-Z_0-9|]+)(, 0[0-7]+)?\\) = \\d+<");
    static const std::regex kWriteTail("^, (\\d+), (\\d+)\\) = (\\d+)");
    static const std::regex kPlainWrite("^\\d+\\s+write\\(\\d+<(" + H + ")>");
    static const std::regex kTruncate("ftruncate\\(\\d+<(" + H + ")>, (\\d+)\\) = 0");
    static const std::regex kSync("(?:fsync|fdatasync)\\(\\d+<(" + H + ")>\\) = 0");
    static const std::regex kRename("rename\\(\"(" + H + ")\", \"(" + H + ")\"\\) = 0");
    static const std::regex kRenameAt("renameat2?\\(AT_FDCWD<" + H + ">, \"(" + H +
                                      ")\", AT_FDCWD<" + H + ">, \"(" + H + ")\"(, \\w+)?\\) = 0");
    static const std::regex kUnlink("unlink\\(\"(" + H + ")\"\\) = 0");
    static const std::regex kUnlinkAt("unlinkat\\(AT_FDCWD<" + H + ">, \"(" + H + ")\", 0\\) = 0");
    const auto U = [](const std::ssub_match& hex) { return Unescape(hex.str()); };
    const auto shared = [&](const std::string& name) {
        return std::find(kShared.begin(), kShared.end(), name) != kShared.end();
    };
    // A descriptor's path: the file of the game directory it names, or "".
    const auto local = [&](std::string p) {
        const std::string deleted = " (deleted)";
        if (p.size() > deleted.size() &&
            p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
            return std::string();
        if (p.rfind(dir + "/", 0) != 0)
            return std::string();
        p = p.substr(dir.size() + 1);
        return shared(p) ? p : std::string();
    };
    std::ifstream in(path);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        // A long line that is no write of a shared file (the caller's
        // screen) is left alone: patterns are for short lines.
        if (line.size() > 4096 && line.find(" pwrite64(") == std::string::npos) {
            const size_t pathAt = line.find('<');
            const size_t pathEnd = line.find('>', pathAt);
            if (pathAt != std::string::npos && pathEnd != std::string::npos &&
                !local(Unescape(line.substr(pathAt + 1, pathEnd - pathAt - 1))).empty()) {
                problem = "a write without an offset: " + line.substr(0, 120);
                return false;
            }
            continue;
        }
        if (std::regex_search(line, m, kOpen)) {
            const std::string name = U(m[2]);
            if (U(m[1]) != dir || !shared(name))
                continue;
            const std::string flags = m[3];
            if (flags.find("O_CREAT") != std::string::npos)
                ops.push_back({FileOp::Create, name, "", 0, ""});
            if (flags.find("O_TRUNC") != std::string::npos)
                ops.push_back({FileOp::Truncate, name, "", 0, ""});
        } else if (line.find(" pwrite64(") != std::string::npos) {
            // Read by hand: the bytes may be far too long for a pattern.
            // pwrite64(5<path>, "bytes"[...], count, offset) = written
            const size_t pathAt = line.find('<');
            const size_t pathEnd = line.find('>', pathAt);
            const size_t bytesAt = line.find('"', pathEnd);
            const size_t bytesEnd = line.find('"', bytesAt + 1);
            if (pathAt == std::string::npos || pathEnd == std::string::npos ||
                bytesAt == std::string::npos || bytesEnd == std::string::npos) {
                problem = "a write not understood: " + line.substr(0, 120);
                return false;
            }
            const std::string name = local(Unescape(line.substr(pathAt + 1, pathEnd - pathAt - 1)));
            if (name.empty())
                continue;
            std::string rest = line.substr(bytesEnd + 1);
            if (rest.rfind("...", 0) == 0) {
                problem = "a write's bytes were cut in the trace: " + line.substr(0, 120);
                return false;
            }
            if (!std::regex_search(rest, m, kWriteTail)) {
                problem = "a write not understood: " + line.substr(0, 120);
                return false;
            }
            std::string bytes = Unescape(line.substr(bytesAt + 1, bytesEnd - bytesAt - 1));
            bytes.resize(std::stoul(m[3]));
            ops.push_back({FileOp::Write, name, "", std::stoll(m[2]), bytes});
        } else if (std::regex_search(line, m, kPlainWrite)) {
            if (!local(U(m[1])).empty()) {
                problem = "a write without an offset: " + line.substr(0, 120);
                return false;
            }
        } else if (std::regex_search(line, m, kTruncate)) {
            const std::string name = local(U(m[1]));
            if (!name.empty())
                ops.push_back({FileOp::Truncate, name, "", std::stoll(m[2]), ""});
        } else if (std::regex_search(line, m, kSync)) {
            if (U(m[1]) == dir)
                ops.push_back({FileOp::SyncDirectory, "", "", 0, ""});
            else if (const std::string name = local(U(m[1])); !name.empty())
                ops.push_back({FileOp::Sync, name, "", 0, ""});
        } else if (std::regex_search(line, m, kRename) || std::regex_search(line, m, kRenameAt)) {
            if (shared(U(m[1])) || shared(U(m[2])))
                ops.push_back({FileOp::Rename, U(m[1]), U(m[2]), 0, ""});
        } else if (std::regex_search(line, m, kUnlink) || std::regex_search(line, m, kUnlinkAt)) {
            if (shared(U(m[1])))
                ops.push_back({FileOp::Unlink, U(m[1]), "", 0, ""});
        }
    }
    return true;
}

// A change of a file not yet flushed: a write (overwriting or making the
// file longer) or a truncation.
struct Pending {
    bool longer;  // makes the file longer, or changes its length
    FileOp op;
};

// A change of the directory not yet flushed.
struct DirChange {
    FileOp::Kind kind;  // Create, Rename or Unlink
    std::string name, to;
    int file = -1;  // Create: the new file
};

// The files as the programs see them, and as the disk holds them for sure.
class Disk {
  public:
    using Image = std::map<std::string, std::string>;  // name -> bytes

    explicit Disk(const Image& files) {
        for (const auto& [name, bytes] : files) {
            names_[name] = next_;
            live_[next_] = bytes;
            durable_[next_] = bytes;
            ++next_;
        }
        durableNames_ = names_;
    }

    void Apply(const FileOp& op) {
        switch (op.kind) {
            case FileOp::Create:
                if (names_.count(op.name) == 0) {
                    names_[op.name] = next_;
                    live_[next_] = "";
                    pendingDir_.push_back({FileOp::Create, op.name, "", next_});
                    ++next_;
                }
                break;
            case FileOp::Truncate:
            case FileOp::Write: {
                const int file = names_.at(op.name);
                std::string& bytes = live_[file];
                bool longer;
                if (op.kind == FileOp::Truncate) {
                    longer = true;
                    bytes.resize(static_cast<size_t>(op.at));
                } else {
                    const size_t end = static_cast<size_t>(op.at) + op.bytes.size();
                    longer = end > bytes.size();
                    if (longer)
                        bytes.resize(end);
                    bytes.replace(static_cast<size_t>(op.at), op.bytes.size(), op.bytes);
                }
                pending_[file].push_back({longer, op});
                break;
            }
            case FileOp::Sync: {
                const int file = names_.at(op.name);
                durable_[file] = live_[file];
                pending_[file].clear();
                break;
            }
            case FileOp::SyncDirectory:
                durableNames_ = names_;
                pendingDir_.clear();
                break;
            case FileOp::Rename:
                if (names_.count(op.name) != 0) {
                    names_[op.to] = names_[op.name];
                    names_.erase(op.name);
                    pendingDir_.push_back({FileOp::Rename, op.name, op.to, -1});
                }
                break;
            case FileOp::Unlink:
                names_.erase(op.name);
                pendingDir_.push_back({FileOp::Unlink, op.name, "", -1});
                break;
        }
    }

    std::optional<std::string> Live(const std::string& name) const {
        auto it = names_.find(name);
        if (it == names_.end())
            return std::nullopt;
        return live_.at(it->second);
    }

    // The images the disk may hold if the power went now; at most `limit`,
    // picked with `random` when there are more.
    std::vector<Image> AfterPowerLoss(size_t limit, std::mt19937& random) const {
        std::vector<Image> images;
        for (size_t kept = 0; kept <= pendingDir_.size(); ++kept) {
            std::map<std::string, int> names = durableNames_;
            for (size_t i = 0; i < kept; ++i) {
                const DirChange& c = pendingDir_[i];
                if (c.kind == FileOp::Create) {
                    names[c.name] = c.file;
                } else if (c.kind == FileOp::Rename) {
                    if (names.count(c.name) != 0) {
                        names[c.to] = names[c.name];
                        names.erase(c.name);
                    }
                } else {
                    names.erase(c.name);
                }
            }
            // Every file named: its possible contents; the images are their
            // combinations.
            std::vector<std::pair<std::string, std::vector<std::string>>> choices;
            size_t combinations = 1;
            for (const auto& [name, file] : names) {
                choices.push_back({name, Contents(file)});
                combinations *= choices.back().second.size();
            }
            std::vector<size_t> picks;
            if (combinations <= limit) {
                for (size_t i = 0; i < combinations; ++i) picks.push_back(i);
            } else {
                std::uniform_int_distribution<size_t> any(0, combinations - 1);
                for (size_t i = 0; i < limit; ++i) picks.push_back(any(random));
            }
            for (size_t pick : picks) {
                Image image;
                for (const auto& [name, contents] : choices) {
                    image[name] = contents[pick % contents.size()];
                    pick /= contents.size();
                }
                images.push_back(image);
            }
        }
        return images;
    }

  private:
    // What file `file` may hold after a power loss now.
    std::vector<std::string> Contents(int file) const {
        const auto d = durable_.find(file);
        const std::string base = d == durable_.end() ? std::string() : d->second;
        const auto p = pending_.find(file);
        if (p == pending_.end() || p->second.empty())
            return {base};
        const std::vector<Pending>& ops = p->second;
        size_t longer = 0, overwrites = 0;
        for (const Pending& op : ops) (op.longer ? longer : overwrites)++;
        // Any subset of the overwrites (all of them, none, and each one left
        // out on its own where there are too many to take every subset).
        std::vector<std::vector<bool>> subsets;
        if (overwrites <= 6) {
            for (size_t mask = 0; mask < (size_t{1} << overwrites); ++mask) {
                std::vector<bool> s(overwrites);
                for (size_t i = 0; i < overwrites; ++i) s[i] = (mask >> i & 1) != 0;
                subsets.push_back(s);
            }
        } else {
            subsets.push_back(std::vector<bool>(overwrites, true));
            subsets.push_back(std::vector<bool>(overwrites, false));
            for (size_t i = 0; i < overwrites; ++i) {
                subsets.push_back(std::vector<bool>(overwrites, true));
                subsets.back()[i] = false;
            }
        }
        std::set<std::string> out;
        for (size_t prefix = 0; prefix <= longer; ++prefix) {
            for (const std::vector<bool>& subset : subsets) {
                std::string bytes = base;
                size_t nLonger = 0, nOver = 0;
                for (const Pending& op : ops) {
                    const bool keep = op.longer ? nLonger++ < prefix : subset[nOver++];
                    if (!keep)
                        continue;
                    if (op.op.kind == FileOp::Truncate) {
                        bytes.resize(static_cast<size_t>(op.op.at));
                        continue;
                    }
                    const size_t end = static_cast<size_t>(op.op.at) + op.op.bytes.size();
                    // An overwrite of bytes the file does not hold on this
                    // disk was never written to it.
                    if (!op.longer && end > bytes.size())
                        continue;
                    if (end > bytes.size())
                        bytes.resize(end);
                    bytes.replace(static_cast<size_t>(op.op.at), op.op.bytes.size(), op.op.bytes);
                }
                out.insert(bytes);
            }
        }
        return {out.begin(), out.end()};
    }

    int next_ = 0;
    std::map<std::string, int> names_;
    std::map<int, std::string> live_;
    std::map<std::string, int> durableNames_;
    std::map<int, std::string> durable_;
    std::map<int, std::vector<Pending>> pending_;
    std::vector<DirChange> pendingDir_;
};

// The fire, sweep and traitor visit of the kill test's world, then one that
// fires the traitor and hires again, then one that moves the new spy.
class PowerLoss : public ::testing::Test {
  protected:
    void SetUp() override {
        visittest::WriteHostFilesIn(dir_.path(), world_);
        std::vector<SpyRecord> spies = visittest::TraitorVisitSpies();
        spies.push_back(spytest::Spy("Coming", menutest::kAlly, 1, menutest::kSeven,
                                     menutest::kStrangerHome, world_.info.CurrentTick));
        // Idle spies of player 5 on an unowned planet: the rewrites span
        // several writes of their scratch files.
        for (int i = 0; i < 4000; ++i)
            spies.push_back(spytest::Spy("Idle" + std::to_string(i), 5, 9, menutest::kEight));
        start_[kSpyFileName] = spytest::Bytes(spies);
        start_[kStack] = std::string(7 * 3, '\x09');  // three old messages
        start_[kInfo] = FormatGameInfo(world_.info);
    }
    // The visit `keys` on `files`, traced: its operations, and what it left.
    std::vector<FileOp> Record(const Disk::Image& files, const std::string& keys,
                               Disk::Image& after) {
        visittest::PutSharedFiles(dir_.path(), files);
        const std::string trace = dir_.path() + "/trace.txt";
        DoorOptions options = visittest::FastVisit();
        options.prefix = {doortest::kStrace,
                          "-f",
                          "-qq",
                          "-y",
                          "-xx",
                          "-s",
                          "1048576",
                          "-o",
                          trace,
                          "-e",
                          "trace=openat,pwrite64,write,ftruncate,fsync,"
                          "fdatasync,rename,renameat,renameat2,unlink,"
                          "unlinkat"};
        const visittest::Visit visit = visittest::RunVisit(dir_.path(), keys, options);
        EXPECT_EQ(visit.exit, 0) << visit.output;
        std::vector<FileOp> ops;
        std::string problem;
        EXPECT_TRUE(ParseTrace(trace, dir_.path(), ops, problem)) << problem;
        after = visittest::SharedFilesOf(dir_.path());
        return ops;
    }

    menutest::World world_ = visittest::TraitorWorld();
    menutest::TempDir dir_;
    Disk::Image start_;
};

TEST_F(PowerLoss, EverySharedFileIsWholeAndTheNextVisitPlays) {
    if (!visittest::CanRunVisits())
        GTEST_SKIP() << "strace or libfaketime is not installed";
    // Fire (yes), sweep, yes to the traitor, quit; then fire him (yes),
    // hire on B2 under a random codename, quit; then move him to B3.
    const std::vector<std::string> visits = {visittest::kTraitorVisit, "FYHb2\rQ", "MB3Q"};
    std::mt19937 random(20);
    Disk::Image files = start_;
    size_t cuts = 0, built = 0;
    std::set<Disk::Image> distinct;
    for (const std::string& keys : visits) {
        SCOPED_TRACE("visit " + keys);
        Disk::Image after;
        const std::vector<FileOp> ops = Record(files, keys, after);
        ASSERT_GE(ops.size(), 5u);
        ASSERT_NE(after[kSpyFileName], files[kSpyFileName]) << "the visit changed no spy";
        // Replayed without a power loss, the operations make what the door
        // left; every version of ZEVUR.DAT on the way counts as whole.
        Disk replay(files);
        std::set<std::string> versions = {files[kSpyFileName]};
        for (const FileOp& op : ops) {
            replay.Apply(op);
            if (auto v = replay.Live(kSpyFileName))
                versions.insert(*v);
        }
        for (const char* name : {kSpyFileName, kStack, kInfo})
            ASSERT_EQ(replay.Live(name).value_or("<none>"), after[name]) << name;
        const std::string oldStack = files[kStack];
        const std::string newStack = after[kStack];
        ASSERT_GT(newStack.size(), oldStack.size());

        Disk disk(files);
        for (size_t cut = 0; cut <= ops.size(); ++cut) {
            if (cut > 0)
                disk.Apply(ops[cut - 1]);
            ++cuts;
            for (const Disk::Image& image : disk.AfterPowerLoss(64, random)) {
                ++built;
                const auto spies = image.find(kSpyFileName);
                ASSERT_TRUE(spies != image.end() && versions.count(spies->second) == 1)
                    << "ZEVUR.DAT is no whole version after operation " << cut;
                const auto stack = image.find(kStack);
                ASSERT_TRUE(stack != image.end()) << "no MSGSTACK.KR after operation " << cut;
                const std::string& s = stack->second;
                ASSERT_TRUE(s.size() >= oldStack.size() && (s.size() - oldStack.size()) % 7 == 0 &&
                            newStack.compare(0, s.size(), s) == 0)
                    << "MSGSTACK.KR is torn after operation " << cut;
                const auto info = image.find(kInfo);
                ASSERT_TRUE(info != image.end() &&
                            (info->second == files[kInfo] || info->second == after[kInfo]))
                    << "KR-INFO.1 is neither old nor new after operation " << cut;
                distinct.insert(image);
            }
        }
        files = after;
    }
    // The next visit plays on every image that can be left.
    menutest::TempDir next;
    visittest::WriteHostFilesIn(next.path(), world_);
    for (const Disk::Image& image : distinct) {
        visittest::PutSharedFiles(next.path(), image);
        const visittest::Visit visit = visittest::RunVisit(next.path(), "Q");
        ASSERT_EQ(visit.exit, 0) << visit.output;
        ASSERT_NE(visit.received.find("Sire?"), std::string::npos) << visit.received;
        EXPECT_EQ(ReadFile(next.path() + "/" + kSpyFileName).size() % kSpyRecordSize, 0u);
    }
    RecordProperty("visits", static_cast<int>(visits.size()));
    RecordProperty("cut_points", static_cast<int>(cuts));
    RecordProperty("images_built", static_cast<int>(built));
    RecordProperty("distinct_images_played", static_cast<int>(distinct.size()));
    std::printf(
        "power loss: %zu visits, %zu cut points, %zu images built, %zu distinct, all "
        "whole, each played\n",
        visits.size(), cuts, built, distinct.size());
}

}  // namespace
