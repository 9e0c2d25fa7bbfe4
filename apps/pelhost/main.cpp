// pelhost: the command-line CAD host. Opens a design file, loads applications
// and runs host and application key-ins from a script or the terminal.
#include <host/simulator.h>

#ifdef PELHOST_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* kVersion = "pelhost 0.1.0";
constexpr int kExitUsage = 1;   // the command line itself is wrong
constexpr int kExitKeyin = 2;   // a key-in or file the host cannot take

const char* const kHelp =
    "usage: pelhost [options] DESIGN [SCRIPT]\n"
    "\n"
    "Opens the design file DESIGN (JSON) in the simulated host and runs the key-ins\n"
    "of SCRIPT (one a line; '#' at the start or after a blank begins a comment), or reads key-ins from the terminal.\n"
    "Everything the applications show (message boxes, prompts, status, errors,\n"
    "message center, file dialogs) is printed.\n"
    "\n"
    "options:\n"
    "  --host-version V   version the host reports (default 10.17), e.g. 08.11.09\n"
    "  --define VAR=VALUE define a configuration variable\n"
    "  --app-path DIR     also look for applications (libNAME.so) in DIR\n"
    "  --locale NAME      the process locale (number formats), e.g. de_DE.UTF-8\n"
    "  --max-pixels N     refuse raster files of more than N pixels (default 600000000,\n"
    "                     or the environment variable PELMEND_MAX_PIXELS)\n"
    "  --quiet            do not print what the applications show\n"
    "  --help             this text\n"
    "  --version          the program's version\n"
    "\n"
    "host key-ins: mdl load NAME [CONTEXT], mdl unload NAME, point X,Y[,Z] [VIEW],\n"
    "cursor X,Y[,Z] [VIEW], reset, answer CODE|yes|no|ok|cancel, file NAME|cancel,\n"
    "color R,G,B|cancel,\n"
    "define VAR VALUE, set VARIABLE.FIELD VALUE, fence place X,Y X,Y ...,\n"
    "fence circle X,Y R, fence clear, select all|clear|N..., undo,\n"
    "raster attach FILE [X,Y [W,H [ROTATION [AFFINITY]]]], raster list, view fit N,\n"
    "view export N FILE.png|.tif|.bmp [W H],\n"
    "view set N X,Y W,H [ROTATION], view open|close N, design save [FILE], design close,\n"
    "design open FILE, dialog list, dialog show ID, dialog open ID, dialog close ID,\n"
    "dialog action ID ok|cancel|help|CODE, dialog toolsettings open|close,\n"
    "item set|text|type|click|row|open|option DIALOG TYPE ID [VALUE], item menu DIALOG SEARCHID,\n"
    "host version V, fault ..., help (docs/host.md).\n"
    "Any other key-in goes to the loaded applications' command tables.\n"
    "\n"
    "exit status: 0 the script ran to its end, 1 wrong command line,\n"
    "2 a key-in or file the host cannot take (the line is named).\n";

// The folder of this program, where the applications are looked for first.
std::string exeDir() {
#ifdef _WIN32
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return ".";
    std::string p(buf, n);
    return p.substr(0, p.find_last_of("\\/"));
#else
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<std::size_t>(n));
    return p.substr(0, p.rfind('/'));
#endif
}

// Sets a variable of the process environment.
void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// Whether standard input is a terminal. On Windows only a console counts
// (_isatty also says yes for the NUL device and serial ports).
bool inputIsTerminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return ::isatty(0) != 0;
#endif
}

// One line typed at the terminal after `prompt`; false at the end of input.
// With readline the line can be edited and earlier lines recalled.
bool readTerminalLine(const std::string& prompt, std::string* line, bool remember) {
#ifdef PELHOST_READLINE
    char* typed = readline(prompt.c_str());
    if (!typed) return false;
    *line = typed;
    if (remember && line->find_first_not_of(" \t\r\n") != std::string::npos) add_history(typed);
    std::free(typed);
    return true;
#else
    (void)remember;
    std::cout << prompt << std::flush;
    return static_cast<bool>(std::getline(std::cin, *line));
#endif
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A key-in without its comment: '#' at the start or after a blank begins one.
std::string withoutComment(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return trim(line.substr(0, i));
    return trim(line);
}

std::string askTerminal(const std::string& question) {
    std::string line;
    if (!readTerminalLine(question, &line, false)) return hostsim::kEndOfInput;
    return trim(line);
}

// Where key-ins come from: the script, or the terminal (or a pipe) without
// one. The host reads from it too while a modal dialog is open.
class Input {
  public:
    Input(bool terminal, bool quiet) : terminal_(terminal), quiet_(quiet) {}
    bool openScript(const std::string& name) {
        scriptName_ = name;
        script_.open(name);
        scripted_ = true;
        return static_cast<bool>(script_);
    }
    bool scripted() const { return scripted_; }

    // The next key-in without its comment, or kEndOfInput.
    std::string next(const std::string& prompt) {
        if (stopped_) return hostsim::kEndOfInput;
        for (;;) {
            std::string raw;
            if (scripted_) {
                if (!std::getline(script_, raw)) return end();
                ++number_;
            } else if (terminal_) {
                if (!readTerminalLine(prompt, &raw, true)) return end();
            } else if (!std::getline(std::cin, raw)) {
                return end();
            }
            std::string line = withoutComment(raw);
            if (line.empty()) continue;
            if (!scripted_ && (line == "exit" || line == "quit")) return end();
            if (scripted_ && !quiet_) std::cout << "> " << line << std::endl;
            return line;
        }
    }

    // A key-in the host could not take: a script stops there (exit status 2).
    void refused(const std::string& error) {
        if (!scripted_) {
            std::cerr << "pelhost: " << error << "\n";
            return;
        }
        std::cerr << "pelhost: " << scriptName_ << ":" << number_ << ": " << error << "\n";
        status = kExitKeyin;
        stopped_ = true;
    }

    int status = 0;

  private:
    std::string end() {
        stopped_ = true;
        return hostsim::kEndOfInput;
    }
    bool terminal_, quiet_;
    bool scripted_ = false, stopped_ = false;
    std::ifstream script_;
    std::string scriptName_;
    int number_ = 0;
};

// Runs a host call; running out of memory in it becomes the error `shortOfMemory`
// (which names the design file or the key-in) instead of ending the program.
template <typename Call>
std::string guarded(const std::string& shortOfMemory, Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return shortOfMemory;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional, appPath{exeDir()};
    std::string hostVersion;
    std::vector<std::string> defines;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "pelhost: " << name << " needs a value\n";
                std::exit(kExitUsage);
            }
            return argv[++i];
        };
        if (a == "--help") {
            std::cout << kHelp;
            return 0;
        } else if (a == "--version") {
            std::cout << kVersion << "\n";
            return 0;
        } else if (a == "--host-version") {
            hostVersion = value("--host-version");
        } else if (a == "--define") {
            defines.push_back(value("--define"));
        } else if (a == "--app-path") {
            appPath.push_back(value("--app-path"));
        } else if (a == "--locale") {
            std::string name = value("--locale");
            if (!std::setlocale(LC_ALL, name.c_str())) {
                std::cerr << "pelhost: locale " << name << " is not available\n";
                return kExitUsage;
            }
        } else if (a == "--max-pixels") {
            // The host's image reader takes its limit from the environment.
            const std::string n = value("--max-pixels");
            if (n.empty() || n.size() > 15 || n.find_first_not_of("0123456789") != std::string::npos ||
                n.find_first_not_of('0') == std::string::npos) {
                std::cerr << "pelhost: --max-pixels needs a whole number of pixels above 0, not '" << n << "'\n";
                return kExitUsage;
            }
            setEnvironment("PELMEND_MAX_PIXELS", n);
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::cerr << "pelhost: unknown option " << a << "\n" << "try pelhost --help\n";
            return kExitUsage;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty() || positional.size() > 2) {
        std::cerr << "usage: pelhost [options] DESIGN [SCRIPT]\ntry pelhost --help\n";
        return kExitUsage;
    }
    hostsim::reset();
    if (!hostVersion.empty() && !hostsim::setHostVersion(hostVersion)) {
        std::cerr << "pelhost: bad host version " << hostVersion << " (RR.MM[.mm[.ss]])\n";
        return kExitUsage;
    }
    for (const auto& d : defines) {
        auto eq = d.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::cerr << "pelhost: --define needs VAR=VALUE\n";
            return kExitUsage;
        }
        std::string line = "define " + d.substr(0, eq) + " " + d.substr(eq + 1);
        hostsim::keyin(line);
    }
    hostsim::setApplicationPath(appPath);
    if (!quiet) hostsim::setEcho(&std::cout);
    bool terminal = inputIsTerminal();
    if (terminal) hostsim::setTerminalAsker(askTerminal);

    std::string err = guarded(positional[0] + ": not enough memory to open the design file", [&] { return hostsim::openDesign(positional[0]); });
    if (!err.empty()) {
        std::cerr << "pelhost: " << err << "\n";
        return kExitKeyin;
    }
    Input input(terminal, quiet);
    if (positional.size() == 2 && !input.openScript(positional[1])) {
        std::cerr << "pelhost: " << positional[1] << ": cannot open the script\n";
        input.status = kExitKeyin;
    }
    // A modal dialog reads the user's key-ins from the same script or terminal.
    hostsim::setKeyinInput({[&](const std::string& prompt) { return input.next(prompt); },
                            [&](const std::string& error) { input.refused(error); }});
    if (input.status == 0) {
#ifdef PELHOST_READLINE
        if (terminal && !input.scripted()) using_history();
#endif
        for (std::string line; (line = input.next("pelhost> ")) != hostsim::kEndOfInput;) {
            err = guarded("not enough memory for " + line, [&] { return hostsim::keyin(line); });
            if (!err.empty()) input.refused(err);
        }
    }
    int status = input.status;
    hostsim::unloadAll();
    hostsim::closeDesign();
    return status;
}
