// The dotpurge program's subcommands and their parameters, described once:
// the command line, the usage text and the help are all made from this table.
#pragma once

#include "dotpurge.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dotpurge_cli {

struct Parameter {
    // Size: WxH, two values; Integer: one; Switch: no value, 1 when given.
    enum class Kind { Size, Integer, Switch };
    const char* option;                 // "--max"
    Kind kind;
    bool required;
    std::int32_t min, max;              // range of every value
    std::int32_t defaults[2];           // default value(s)
    const char* units;                  // "pixels"
    const char* help;                   // one line, what the value means
};

struct Command {
    const char* name;     // "despeckle"
    const char* summary;  // one line for the usage text
    std::vector<Parameter> parameters;
    // The library call; `values` holds every parameter's value(s) in the
    // order of `parameters` (a Size gives two). Returns the library's result.
    std::int64_t (*call)(DOTPURGE_SESSION* session, DOTPURGE_HANDLE bitmap, const std::vector<std::int32_t>& values);
    // What a result reports, e.g. "1,234 specks removed".
    std::string (*outcome)(std::int64_t result, const std::vector<std::int32_t>& values);
    // The command finds ink as pixel value 0 in 8-bit images (the size-based
    // removal): such images go to the library with black as value 0.
    bool blackAsZero;
};

const std::vector<Command>& commands();

// The usage text: every command with its parameters.
std::string usage();

// The usage text of one command.
std::string usage(const Command& command);

// Finds a command by name; null when there is none.
const Command* findCommand(const std::string& name);

// Parses `args` (the words after IN and OUT) against `command`'s parameters
// into `values`. Returns an empty string, or what is wrong with them.
std::string parseParameters(const Command& command, const std::vector<std::string>& args,
                            std::vector<std::int32_t>& values);

// What a negative library result means: DotpurgeErrorText, and for
// DOTPURGE_E_SYSTEM the system's code and its FormatMessageA text
// ("System error (see the system error code): system error 6, The handle is
// invalid.").
std::string failureText(std::int64_t result, DWORD systemCode);

// 1234567 as "1,234,567".
std::string groupedNumber(std::int64_t n);

}  // namespace dotpurge_cli
