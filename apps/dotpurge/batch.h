// dotpurge over many files: the command line, the work list, the parallel
// run and the report.
#pragma once

#include "commands.h"
#include "page.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dotpurge_cli {

// Exit codes, as --help tells them.
constexpr int kExitDone = 0;      // every file cleaned (or left as it was)
constexpr int kExitFailed = 1;    // at least one file failed; nothing was written for it
constexpr int kExitUsage = 2;     // the command line is wrong; nothing was read or written

struct Options {
    const Command* command = nullptr;
    std::vector<std::int32_t> values;  // the command's parameters (parseParameters)
    std::vector<std::string> operands;
    bool singleFile = false;  // the form COMMAND IN OUT
    std::string outDir;
    bool inPlace = false;
    bool backup = true;
    std::string suffix;
    bool recursive = false;
    int jobs = 0;  // 0: one per core
    bool quiet = false;
    std::string report;  // .csv, .json or .jsonl; empty: a table on standard output
    std::string markDir;
    bool dryRun = false;
    Ink ink = Ink::Black;
};

// Parses the words after the program name. Returns an empty string, or the
// one line that says what is wrong; "help" and "version" are answered by the
// caller when `help`/`version` is set.
std::string parseCommandLine(const std::vector<std::string>& args, Options& options, bool& help, bool& version);

// What happened to one input file.
struct FileResult {
    std::string input;
    std::string output;   // the file written (or that would be, with --dry-run); empty when none
    std::string status;   // "cleaned", "unchanged", "dry-run", "failed"
    std::string error;    // the failure, one line naming the file
    int pages = 0;
    int width = 0, height = 0, bits = 0;
    double dpi = 0;
    std::int64_t count = 0, pixelsChanged = 0;
    std::map<int, std::int64_t> sizes;
    std::int32_t speckWidth = 0, speckHeight = 0;
    std::string note;
    double ms = 0;
    std::uintmax_t bytes = 0;  // the input's size
};

// The input files of the operands, in the order given (folders walked in
// name order). Sets `error` for an operand that is neither.
std::vector<std::string> inputFiles(const Options& options, std::string& error);

// Cleans one file as the options say. Never throws.
FileResult processFile(const Options& options, const std::string& input, const std::string& root);

// Runs the whole command line. Returns the exit code.
int runCommandLine(const std::vector<std::string>& args);

}  // namespace dotpurge_cli
