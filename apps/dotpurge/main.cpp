// dotpurge: the despeckle library from the command line, for one scan or a
// folder of them (dotpurge --help).
#include "batch.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    try {
        return dotpurge_cli::runCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dotpurge: %s\n", e.what());
        return dotpurge_cli::kExitFailed;
    }
}
