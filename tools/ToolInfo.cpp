// The sysop tools' answers to --help and --version.
#include "tools/ToolInfo.h"

#include <cstdio>

// Compares the whole argument, so "--help=x" asks for nothing, then writes the chosen text and
// flushes it at once, so that a failed write still reaches the exit code.
InfoRequest ToolInfoRequestOf(std::string_view arg) {
    if (arg == "--help" || arg == "-h")
        return InfoRequest::Help;
    if (arg == "--version")
        return InfoRequest::Version;
    return InfoRequest::None;
}

int AnswerToolInfoRequest(InfoRequest request, std::string_view program, const std::string& help) {
    const std::string text = request == InfoRequest::Version ? VersionText(program) : help;
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
