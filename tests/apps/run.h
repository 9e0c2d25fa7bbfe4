// Runs a program of the build the way a user does and collects what it says.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

struct Outcome {
    int status = -1;     // exit code, or -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs `command` (a shell command line) and returns its exit code and output.
inline Outcome run(const std::string& command) {
    Outcome r;
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// `text` quoted for the shell.
inline std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
