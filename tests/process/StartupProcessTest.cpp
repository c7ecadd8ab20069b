// The built door run as a BBS runs it, in a world directory of its own:
// the start-up report on the console model (read back from the screen
// dump), the port report and opening, the exit codes, the game info file
// written back at every ordinary end and left alone otherwise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gamedata/GameInfo.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GoldenFiles.h"
#include "tests/support/MenuWorld.h"

namespace menutest {
namespace {

// Bounds one wait, not a whole test: ReadUntil, ReadToEnd and Wait each start a fresh 30 seconds,
// so a failing test can take several times as long.
constexpr int kDeadlineMs = 30000;

struct Env {
    std::string name;
    std::string value;
};

// One run of build/zevur in `dir`, headless, with `link` (if any) as fd 3.
class DoorProcess {
  public:
    // Forks, and the child turns itself into the door: working directory, descriptors 0 to 3,
    // environment, then execv. The caller still owns `link` and closes its own copy afterwards,
    // since the peer sees EOF only when every copy of that end is closed.
    DoorProcess(const std::string& dir, std::vector<std::string> args, std::vector<Env> env,
                int link = -1)
        : dir_(dir) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The child leaves by _exit so that it never runs the test program's exit handlers or
            // flushes its copied stdio buffers. 120 here and 127 after execv keep a failed launch
            // apart from the door's own codes that the tests expect.
            if (chdir(dir.c_str()) != 0)
                _exit(120);
            int null = open("/dev/null", O_RDONLY);
            // A relative name, so it has to come after the chdir to land in the test's own
            // directory.
            int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(out, 1);
            dup2(out, 2);
            // The copy dup2 makes has no close-on-exec flag, so fd 3 survives execv while the
            // originals, opened with SOCK_CLOEXEC, vanish. `link` must be a number other than 3,
            // because dup2 of a descriptor onto itself leaves the flag set.
            if (link >= 0)
                dup2(link, 3);
            // Drops port settings inherited from whoever runs the tests, so that only `env`
            // decides how a port is reached. The order matters: clear, then defaults, then `env`.
            for (int name = 1; name <= 8; ++name)
                unsetenv(("ZEVUR_COM" + std::to_string(name)).c_str());
            setenv("ZEVUR_CONSOLE", "none", 1);
            setenv("ZEVUR_SCREEN_DUMP", (dir + "/screen.txt").c_str(), 1);
            // Applied last and with overwrite on, so a test can replace a default: the pty tests
            // turn ZEVUR_CONSOLE from "none" into their terminal's name.
            for (const Env& e : env) setenv(e.name.c_str(), e.value.c_str(), 1);
            // Holds bare pointers into `program` and `args`, so both must stay unchanged until
            // execv; the null pointer ends the list, as execv requires.
            std::vector<char*> argv;
            std::string program = ZEVUR_BUILD_DIR "/zevur";
            argv.push_back(program.data());
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        // Only the parent gets here, as the child has left by execv or _exit.
        door_.Adopt(pid);
    }
    // The exit code, or -1 when it did not end within the deadline (killed).
    int Wait() {
        const std::optional<int> status = door_.WaitStatus(kDeadlineMs);
        return status ? ExitCodeOf(*status) : -1;
    }
    // Reads the dump anew at each call. The tests ask for it after Wait(), when the door can no
    // longer be writing it.
    std::string Screen() const { return ReadFile(dir_ + "/screen.txt"); }

  private:
    std::string dir_;
    ChildProcess door_;
};

// End is kept apart from Failed for ReadToEnd, where the one is success and the other is not;
// ReadUntil treats both as "the text never came".
enum class ReadResult { Data, End, Failed };

// One read from `fd` into `got`, waiting no later than `deadline`: Data, End
// (EOF, or the peer reset the connection) or Failed (deadline, error).
ReadResult ReadOnce(int fd, std::string& got, std::chrono::steady_clock::time_point deadline) {
    // Worked out anew on each call from a fixed end point, so a peer that sends one byte at a time
    // cannot stretch the total wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Must come before poll, which takes a negative timeout as "wait forever". The cast drops
    // fractions, so 0.9 ms left counts as 0 and has expired.
    if (left <= 0)
        return ReadResult::Failed;
    pollfd p{fd, POLLIN, 0};
    // 0 is a timeout and -1 an error; both count as Failed. A hang-up also makes poll return 1,
    // and the read below then tells what happened.
    if (poll(&p, 1, static_cast<int>(left)) != 1)
        return ReadResult::Failed;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno == ECONNRESET))
        return ReadResult::End;
    // A pty master ends up here, with EIO, once its door has gone. ReadToEnd therefore returns
    // false for a pty even at an ordinary end, and the pty tests ignore its result.
    if (n < 0)
        return ReadResult::Failed;
    // Appends, so one string passed to ReadUntil and then ReadToEnd holds the whole session for
    // the golden file.
    got.append(buf, static_cast<size_t>(n));
    return ReadResult::Data;
}

// Reads from `fd` until `text` has arrived (true) or the deadline passes.
bool ReadUntil(int fd, std::string& got, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    // Searches everything gathered so far, not just the last read: text split over two reads is
    // found, and text that is already there returns true without reading.
    while (got.find(text) == std::string::npos) {
        if (ReadOnce(fd, got, deadline) != ReadResult::Data)
            return false;
    }
    return true;
}

// Reads until EOF (true) or the deadline.
bool ReadToEnd(int fd, std::string& got) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    for (;;) {
        switch (ReadOnce(fd, got, deadline)) {
            case ReadResult::Data:
                // Leaves the switch only; the outer loop goes on reading.
                break;
            case ReadResult::End:
                return true;
            case ReadResult::Failed:
                return false;
        }
    }
}

// Splits at CR LF without keeping it. "a\r\nb\r\n" gives "a" (0 to 1), then "b" (3 to 4), and
// stops at 6, so a closing CR LF adds no empty line, while an empty line in the middle is kept.
// Putting "\r\n" after each line restores a text that ended with one.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// A pty for the console of a door started next: its master end, closed
// for the door (so that it reads EIO once the door has gone), and in
// `terminal` the name the door opens; -1 when none could be made.
int ConsolePty(std::string& terminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return -1;
    // The terminal side cannot be opened until unlockpt has run, so both calls come before the
    // name is handed out.
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        // The caller gets only -1 and could not close the master itself.
        close(master);
        return -1;
    }
    // Copied at once into the string, because ptsname returns a static buffer that a later call
    // may overwrite.
    terminal = ptsname(master);
    return master;
}

class StartupProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // `world` stays in memory as the expected state. The info file is left to each test: the
        // one about a missing file relies on its not being there yet.
        world = SampleWorld();
        InDir([&] { WriteWorld(world); });
    }
    // Runs `f` inside the test directory, for helpers that write relative names, then goes back.
    // The working directory belongs to the whole process, so nothing else may depend on it
    // meanwhile.
    template <typename F>
    void InDir(F f) {
        const std::string old = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.path());
        f();
        std::filesystem::current_path(old);
    }
    void WriteInfo(const GameInfoRecord& info, int node = 1) {
        InDir([&] { WriteInfoFile(info, node); });
    }
    std::string Info(int node = 1) {
        return ReadFile(dir.path() + "/KR-INFO." + std::to_string(node));
    }
    // The game info with its flag line 9 as "y": read as false, and written
    // back as "N" only if the door writes the file back.
    void WriteInfoWithOddFlag() {
        std::vector<std::string> lines = Lines(FormatGameInfo(world.info));
        // Indexes count from 0, so this is the tenth line of the file.
        lines[9] = "y";
        std::string odd;
        for (const std::string& l : lines) odd += l + "\r\n";
        InDir([&] { WriteFile("KR-INFO.1", odd); });
    }
    // A caller on a socketpair: our end and the end the door gets as fd 3.
    void CallerPair(int& ours, int& theirs) {
        int pair[2];
        // Close-on-exec keeps the door from inheriting `ours`. If it held that end too, closing
        // ours in the test would not look like a hang-up to the door.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        ours = pair[0];
        theirs = pair[1];
    }

    TempDir dir;
    World world;
};

const std::string kLoaded = " \376\376\376 Successfully loaded KR-INFO.1";

TEST_F(StartupProcessTest, CallerQuitsAndTheInfoFileIsWrittenBackInNormalForm) {
    // A flag line of "y" is read as false and written back as "N".
    const std::string bytes = FormatGameInfo(world.info);
    WriteInfoWithOddFlag();

    int ours, theirs;
    CallerPair(ours, theirs);
    DoorProcess door(dir.path(), {"/N1"}, {{"ZEVUR_COM1", "fd:3"}}, theirs);
    // Needed for ReadToEnd below: while the test held this copy, the door's exit would bring no
    // EOF.
    close(theirs);
    std::string got;
    ASSERT_TRUE(ReadUntil(ours, got, "Sire?")) << got;
    ASSERT_EQ(write(ours, "Q", 1), 1);
    // Reads to the end before waiting for the exit, so the door cannot get stuck on a full socket
    // with output nobody takes.
    EXPECT_TRUE(ReadToEnd(ours, got));
    close(ours);
    ASSERT_EQ(door.Wait(), 0);

    EXPECT_NE(got.find("Vuv Oduvo."), std::string::npos);
    EXPECT_NE(got.find("Quit\r\n"), std::string::npos);
    EXPECT_NE(got.find("A spy can be a real help"), std::string::npos);
    EXPECT_EQ(got.find("Successfully"), std::string::npos);  // the report is local only
    // The file on disk held "y", so equality with the normal form shows that the door really
    // rewrote it.
    EXPECT_EQ(Info(), bytes);

    const std::string screen = door.Screen();
    for (const char* line :
         {" \376\376\376 Successfully loaded KR-INFO.1\n",
          " \376\376\376 Using FOSSIL Driver on COM1:\n", " \376\376\376 Locked Baud: 0 bps\n",
          " \376\376\376 Actual Baud: 38400 bps\n", " \376\376\376 FloatInit  : OK\n",
          "De-initting Comm"})
        EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
    EXPECT_EQ(screen.find("Initializing Variables..."), std::string::npos);  // cleared
    ExpectGolden(GoldenName("screen"), ScreenAsText(screen));
    ExpectGolden(GoldenName("caller"), EscapedBytes(got));
}

TEST_F(StartupProcessTest, MissingInfoFileEndsWithRuntimeError2) {
    DoorProcess door(dir.path(), {"/N1"}, {});
    // The exit code is the run-time error number itself, as with 106 in the next test.
    EXPECT_EQ(door.Wait(), 2);
    const std::string screen = door.Screen();
    // Still on the screen here, whereas a start that reaches the menu has cleared it.
    EXPECT_NE(screen.find("Initializing Variables..."), std::string::npos) << screen;
    EXPECT_NE(screen.find("Runtime error 2"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Successfully"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/KR-INFO.1"));
    ExpectGolden(GoldenName("screen"), ScreenAsText(screen));
}

TEST_F(StartupProcessTest, NonNumericNumberLineEndsWithRuntimeError106) {
    std::vector<std::string> lines = Lines(FormatGameInfo(world.info));
    lines[12] = "x1";  // the player number
    std::string bad;
    for (const std::string& l : lines) bad += l + "\r\n";
    InDir([&] { WriteFile("KR-INFO.1", bad); });
    DoorProcess door(dir.path(), {"/N1"}, {});
    EXPECT_EQ(door.Wait(), 106);
    EXPECT_NE(door.Screen().find("Runtime error 106"), std::string::npos);
    ExpectGolden(GoldenName("screen"), ScreenAsText(door.Screen()));
    EXPECT_EQ(Info(), bad);
}

TEST_F(StartupProcessTest, EmptyCallerNameIsTakenAsNoInfoFile) {
    GameInfoRecord info = world.info;
    info.UserName = "";
    WriteInfo(info, 7);
    const std::string before = Info(7);
    int ours, theirs;
    CallerPair(ours, theirs);
    DoorProcess door(dir.path(), {"/N7"}, {{"ZEVUR_COM1", "fd:3"}}, theirs);
    close(theirs);
    // An empty name gets its own code, 3, though the screen says "not found"; a file that is
    // really absent gives 2.
    EXPECT_EQ(door.Wait(), 3);
    std::string got;
    EXPECT_TRUE(ReadToEnd(ours, got));
    close(ours);
    EXPECT_EQ(got, "");  // the caller's side is never opened
    const std::string screen = door.Screen();
    EXPECT_NE(screen.find("KR-INFO.7 not found - Exiting..."), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Successfully"), std::string::npos);
    EXPECT_EQ(screen.find("De-initting Comm"), std::string::npos);
    EXPECT_EQ(Info(7), before);
    ExpectGolden(GoldenName("screen"), ScreenAsText(screen));
}

TEST_F(StartupProcessTest, TelnetConnectionFromTheBbsOpensAndIsClosedAtTheEnd) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `addr` is 0, so the kernel picks a free one and parallel runs do not collide.
    // getsockname then puts the chosen number into `addr` for the connect.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Completes before accept4 is called, since the kernel queues the connection on the listener;
    // one thread can thus play both sides.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    close(listener);

    GameInfoRecord info = world.info;
    // A locked rate other than 0 makes the report say LockInit instead of FloatInit.
    info.LockedBaud = 57600;
    WriteInfo(info);
    DoorProcess door(dir.path(), {"/N1"}, {{"ZEVUR_COM1", "fd:3"}}, accepted);
    close(accepted);
    std::string got;
    ASSERT_TRUE(ReadUntil(client, got, "Sire?")) << got;
    ASSERT_EQ(write(client, "q", 1), 1);
    EXPECT_TRUE(ReadToEnd(client, got)) << "the connection was not closed";
    close(client);
    EXPECT_EQ(door.Wait(), 0);

    const std::string screen = door.Screen();
    for (const char* line :
         {" \376\376\376 Using FOSSIL Driver on COM1:\n", " \376\376\376 Locked Baud: 57600 bps\n",
          " \376\376\376 Actual Baud: 38400 bps\n", " \376\376\376 LockInit   : OK\n",
          "De-initting Comm"})
        EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
    ExpectGolden(GoldenName("screen"), ScreenAsText(screen));
    ExpectGolden(GoldenName("caller"), EscapedBytes(got));
}

TEST_F(StartupProcessTest, LocalConsoleOnlyTakesKeysFromTheSysopsKeyboard) {
    GameInfoRecord info = world.info;
    // Port 0 means no caller: no link is passed, and no baud or closing line may show up on the
    // screen.
    info.ComPort = 0;
    WriteInfo(info);
    // The sysop's terminal is a pty whose master end plays the keyboard.
    std::string terminal;
    const int master = ConsolePty(terminal);
    ASSERT_GE(master, 0);
    DoorProcess door(dir.path(), {"/N1"}, {{"ZEVUR_CONSOLE", terminal}, {"TERM", "xterm"}});
    std::string drawn;
    ASSERT_TRUE(ReadUntil(master, drawn, "Sire?")) << drawn;
    ASSERT_EQ(write(master, "q", 1), 1);
    ReadToEnd(master, drawn);  // the pty reports EIO once the door has gone
    close(master);
    ASSERT_EQ(door.Wait(), 0);
    const std::string screen = door.Screen();
    for (const char* line :
         {" \376\376\376 Successfully loaded KR-INFO.1\n\n \376\376\376 Using local console only\n",
          "Quit\n", "        A spy can be a real help"})
        EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
    EXPECT_EQ(screen.find("Baud"), std::string::npos);
    EXPECT_EQ(screen.find("De-initting Comm"), std::string::npos);
    // Compared with the changed copy, as the port of 0 must survive the write-back too.
    EXPECT_EQ(Info(), FormatGameInfo(info));
    ExpectGolden(GoldenName("screen"), ScreenAsText(screen));
}

// One port setting and the two report lines that it must produce.
struct SerialCase {
    int port;
    int32_t locked;
    const char* parameters;
    const char* init;
};

TEST_F(StartupProcessTest, SerialPortThatDoesNotOpenShowsFailedAndEndsNormally) {
    const SerialCase cases[] = {
        {1, 0, " \376\376\376 Parameters: COM1:  Port 03F8  IRQ 4\n",
         " \376\376\376 FloatInit  : FAILED!\n"},
        {2, 19200, " \376\376\376 Parameters: COM2:  Port 02F8  IRQ 3\n",
         " \376\376\376 LockInit   : FAILED!\n"},
        {5, 0, " \376\376\376 Parameters: COM5:  Port 0000  IRQ 0\n",
         " \376\376\376 FloatInit  : FAILED!\n"},
    };
    for (const SerialCase& c : cases) {
        GameInfoRecord info = world.info;
        info.ComPort = static_cast<uint8_t>(c.port);
        info.LockedBaud = c.locked;
        WriteInfo(info);
        // With a terminal at the console the sysop has the call: the start
        // goes on to the menu, which ends at once for want of carrier.
        // (Headless, nobody could play: that start ends with exit 5.)
        std::string terminal;
        const int master = ConsolePty(terminal);
        ASSERT_GE(master, 0);
        // The path does not exist, so opening the port fails on any machine, whatever serial
        // hardware it has.
        DoorProcess door(dir.path(), {"/N1"},
                         {{"ZEVUR_COM" + std::to_string(c.port), "/dev/nonexistent"},
                          {"ZEVUR_CONSOLE", terminal},
                          {"TERM", "xterm"}});
        std::string drawn;
        // Also drains the console, so the door never waits on a full pty.
        ReadToEnd(master, drawn);  // the pty reports EIO once the door has gone
        close(master);
        EXPECT_EQ(door.Wait(), 0) << c.port;
        const std::string screen = door.Screen();
        for (const char* line :
             {kLoaded.c_str(), " \376\376\376 Using Internal Comm Driver\n", c.parameters, c.init})
            EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
        EXPECT_EQ(screen.find("De-initting Comm"), std::string::npos);
        EXPECT_EQ(Info(), FormatGameInfo(info));
        ExpectGolden(GoldenName("COM" + std::to_string(c.port) + ".screen"), ScreenAsText(screen));
    }
}

TEST_F(StartupProcessTest, HireChargesFiveHundredOnLineSeventeenOnly) {
    WriteInfo(world.info);
    const std::vector<std::string> before = Lines(Info());
    int ours, theirs;
    CallerPair(ours, theirs);
    DoorProcess door(dir.path(), {"/N1"}, {{"ZEVUR_COM1", "fd:3"}}, theirs);
    close(theirs);
    const std::string keys = "Hb2\rQ";  // Beta 2, a random codename, quit
    // Sent before the door has asked for anything; the keys wait in the socket until it reads
    // them.
    ASSERT_EQ(write(ours, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    std::string got;
    EXPECT_TRUE(ReadToEnd(ours, got));
    close(ours);
    ASSERT_EQ(door.Wait(), 0);
    EXPECT_NE(got.find("reporting for duty"), std::string::npos) << got;
    EXPECT_NE(got.find("Don't forget to give your spy orders!"), std::string::npos);

    const std::vector<std::string> after = Lines(Info());
    // Both sizes are asserted before the loop, which indexes both lists up to 50.
    ASSERT_EQ(after.size(), 51u);
    ASSERT_EQ(before.size(), 51u);
    for (size_t n = 0; n < 51; ++n) {
        if (n == 16)
            EXPECT_EQ(after[n], "700");
        else
            EXPECT_EQ(after[n], before[n]) << "line " << n + 1;
    }
    EXPECT_EQ(before[16], "1200");
}

TEST_F(StartupProcessTest, RunTimeErrorInsideACommandClosesThePortAndKeepsTheInfoFile) {
    WriteInfo(world.info);
    const std::string before = Info();
    // Removed before the start, which still reaches the menu; only the command trips over it.
    std::filesystem::remove(dir.path() + "/PLANETS.KR");  // the hire's planet list needs it
    int ours, theirs;
    CallerPair(ours, theirs);
    DoorProcess door(dir.path(), {"/N1"}, {{"ZEVUR_COM1", "fd:3"}}, theirs);
    close(theirs);
    ASSERT_EQ(write(ours, "H", 1), 1);
    std::string got;
    EXPECT_TRUE(ReadToEnd(ours, got));
    close(ours);
    EXPECT_EQ(door.Wait(), 2);
    EXPECT_NE(got.find("Hire Spy\r\n"), std::string::npos) << got;
    const std::string screen = door.Screen();
    const size_t deinit = screen.find("De-initting Comm");
    ASSERT_NE(deinit, std::string::npos) << screen;
    // The search starts where the closing line was found, so it passes only if the error is shown
    // after the port was closed.
    EXPECT_NE(screen.find("Runtime error 2", deinit), std::string::npos) << screen;
    EXPECT_EQ(Info(), before);
    ExpectGolden(GoldenName("screen"), ScreenAsText(screen));
    ExpectGolden(GoldenName("caller"), EscapedBytes(got));
}

TEST_F(StartupProcessTest, CarrierLostInsideACommandStillWritesTheInfoFileBack) {
    WriteInfoWithOddFlag();

    int ours, theirs;
    CallerPair(ours, theirs);
    DoorProcess door(dir.path(), {"/N1"}, {{"ZEVUR_COM1", "fd:3"}}, theirs);
    close(theirs);
    std::string got;
    ASSERT_TRUE(ReadUntil(ours, got, "Sire?"));
    ASSERT_EQ(write(ours, "H", 1), 1);
    // Waits for the prompt so that the hang-up falls inside the command and not at the menu.
    ASSERT_TRUE(ReadUntil(ours, got, "start out")) << got;
    close(ours);  // hang up at the planet prompt
    ASSERT_EQ(door.Wait(), 0);
    // World.info formats the flag as "N" while the disk had "y", so a match means the write-back
    // took place.
    EXPECT_EQ(Info(), FormatGameInfo(world.info));
    EXPECT_NE(door.Screen().find("De-initting Comm"), std::string::npos);
}

}  // namespace
}  // namespace menutest
