// The program's arguments and its own path.
#include "os/Process.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace {

// Process-wide: the process's argv, set once at the entry.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::vector<std::string> arguments;  // without the program name
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::string invokedAs;

}  // namespace

void SetProgramArguments(int argc, char** argv) {
    arguments.clear();
    invokedAs = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

int ParamCount() {
    return static_cast<int>(arguments.size());
}

std::string ParamStr(int index) {
    if (index < 1 || index > ParamCount())
        return "";
    return arguments[static_cast<size_t>(index - 1)];
}

char* const* ProcessEnvironment() {
    return environ;
}

std::string ProgramPath() {
    char path[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", path, sizeof path - 1);
    if (len > 0)
        return std::string(path, static_cast<size_t>(len));
    return invokedAs;  // no /proc: the name the program was started under
}
