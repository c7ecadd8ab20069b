// A second, unprivileged local user made for one test (useradd) and removed
// again when the test is done with it, also when the test fails: the
// hostile neighbour of a node, who can read the game directory and write
// where a sysop let everybody write. As() runs a step as that user in a
// child process; Holding keeps what such a step took (a lock) until killed.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/HolderProcess.h"

class OtherUser {
  public:
    OtherUser() {
        if (geteuid() != 0 || access("/usr/sbin/useradd", X_OK) != 0)
            return;
        static int made = 0;
        name_ = "zvn" + std::to_string(getpid()) + "x" + std::to_string(++made);
        // Other tests may be adding users at the same moment: useradd gives
        // up on a busy password file, so it is asked again.
        for (int attempt = 0; attempt < 50 && !made_; ++attempt) {
            made_ = Run({"/usr/sbin/useradd", "-M", "-N", "-s", "/usr/sbin/nologin", name_}) == 0;
            if (!made_)
                usleep(100000);
        }
        if (made_) {
            const passwd* entry = getpwnam(name_.c_str());
            made_ = entry != nullptr;
            if (entry != nullptr) {
                uid_ = entry->pw_uid;
                gid_ = entry->pw_gid;
            }
        }
    }
    ~OtherUser() {
        if (name_.empty())
            return;
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (Run({"/usr/sbin/userdel", name_}) != 10)  // 10: the password file is busy
                break;
            usleep(100000);
        }
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    bool made() const { return made_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Runs `step` as this user in a child; its answer (false when the child
    // could not become the user).
    bool As(const std::function<bool()>& step) const {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(Become() && step() ? 0 : 1);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
    // A child of this user that runs `take` and then stays until killed,
    // holding what it took.
    std::function<bool()> Holding(const std::function<bool()>& take) const {
        return [this, take] { return Become() && take(); };
    }

  private:
    bool Become() const {
        return setgroups(0, nullptr) == 0 && setgid(gid_) == 0 && setuid(uid_) == 0;
    }
    static int Run(std::vector<std::string> args) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    std::string name_;
    bool made_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};
