// A private temporary directory that a test works in: created with mkdtemp,
// made the current directory for the test and removed afterwards, the
// previous current directory restored.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "os/Files.h"

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char* cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        previous_ = cwd;
        std::free(cwd);
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zevur-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }

    void TearDown() override {
        ASSERT_EQ(chdir(previous_.c_str()), 0);
        // Directories made read-only by a test must be writable to go.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
            }
        }
        std::filesystem::remove_all(dir_, ec);
    }

    static void WriteBytes(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << name;
    }

    static std::string ReadBytes(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static bool Exists(const std::string& name) {
        return std::filesystem::symlink_status(name).type() !=
               std::filesystem::file_type::not_found;
    }

    std::string dir_;

  private:
    std::string previous_;
};

// Runs `body` and gives the run-time error number it raised, or -1.
template <class Body>
int RuntimeErrorOf(Body body) {
    try {
        body();
    } catch (const RuntimeError& error) {
        return error.code;
    }
    return -1;
}

// While it lives, no descriptor can be opened (EMFILE): the soft limit is
// the lowest free descriptor number.
class NoFreeDescriptors {
  public:
    NoFreeDescriptors() {
        getrlimit(RLIMIT_NOFILE, &old_);
        int lowest = dup(0);
        close(lowest);
        struct rlimit none = old_;
        none.rlim_cur = static_cast<rlim_t>(lowest);
        setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &old_); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

  private:
    struct rlimit old_ = {};
};
