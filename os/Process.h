// The program's own arguments and path, as the operating system gives them.
#pragma once

#include <string>

void SetProgramArguments(int argc, char** argv);
int ParamCount();                 // arguments after the program name
std::string ParamStr(int index);  // 1..ParamCount; "" outside
std::string ProgramPath();        // full path of the running binary
// The process's environment, NAME=value strings, null-terminated.
char* const* ProcessEnvironment();
