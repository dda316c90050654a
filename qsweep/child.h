// qsweep's child processes: programs found as a shell would find them, started with an argument
// vector (no shell) in a folder of their own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The executable a name stands for: a path as it is, a bare name searched on the PATH; empty
// when there is no executable file of that name.
std::string FindExecutable(const std::string& name);

// Starts exe with args in folder, standard input empty, standard output and error into the file
// log in that folder (kept as they are when log is null). Its pid, or -1.
pid_t StartChild(const std::string& exe, const std::vector<std::string>& args,
                 const std::string& folder, const char* log);
