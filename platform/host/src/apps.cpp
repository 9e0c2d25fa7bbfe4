// Applications: loading with `mdl load`, their command numbers and key-ins,
// the host callbacks, queued commands and unloading.
#include "session.h"

#ifdef _WIN32
#define NOGDI  // GDI's Polygon would meet the host's own
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>
#include <sstream>

namespace {

// The system's module loader: applications are NAME.dll on Windows and
// libNAME.so elsewhere.
#ifdef _WIN32
std::string moduleFile(const std::string& name) { return name + ".dll"; }
// Each platform branch gives the same five helpers. openModule and moduleEntry return null on
// failure, and loadApp checks for that; moduleError gives the text for its message.
void* openModule(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }
void* moduleEntry(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
std::string moduleError() { return "Windows error " + std::to_string(GetLastError()); }
#else
std::string moduleFile(const std::string& name) { return "lib" + name + ".so"; }
// RTLD_NOW resolves every symbol the library needs at load time, so a missing host function makes
// the load fail here rather than later. RTLD_LOCAL keeps each application's symbols out of the
// global lookup, so several libraries can each export MdlMain.
void* openModule(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* moduleEntry(void* module, const char* name) { return dlsym(module, name); }
void closeModule(void* module) { dlclose(module); }
std::string moduleError() { return dlerror(); }
#endif

// runCommand checks for this number before it looks at registered handlers, so any loaded task can
// be unloaded through the command queue.
constexpr CommandNumber kUnloadTaskCommand = 0x7902000000000000ULL;

// loadApp stores names in lower case and the argument is lowered too, so both "Foo" and the task
// id "FOO" find the application "foo".
App* findApp(const std::string& nameOrTask) {
    std::string n = toLower(nameOrTask);
    for (auto& app : S().apps)
        if (app->name == n) return app.get();
    return nullptr;
}

// The error_code overload makes a missing or unreadable path give false instead of throwing.
bool isFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

// Every failure is shown as a host notice. Only the first one is kept as pendingError, so a later
// failure does not overwrite it.
void appFailed(App* app, const char* what) {
    std::string text = "application " + (app ? app->name : std::string("?")) + " failed: " + what;
    hostNotice(text);
    if (S().pendingError.empty()) S().pendingError = text;
}

// Without a calling application the result is an empty string. Otherwise it points into the App
// and stays valid while that application is loaded.
WCharCP mdlSystem_getCurrTaskID() {
    App* app = currentApp();
    return app ? app->taskIdW.c_str() : u"";
}

int mdlSystem_registerCommandNumbers(const MdlCommandNumber* table) {
    App* app = currentApp();
    if (!table || !app) return fail(MDLERR_BADARG);
    // The table ends at the first entry whose handler and number are both zero. A number that is
    // registered again takes the new handler. An entry with a null handler is stored, but
    // runCommand reports it as not registered.
    for (const MdlCommandNumber* e = table; e->cmdHandler || e->cmdNumber; ++e) app->handlers[e->cmdNumber] = e->cmdHandler;
    return 0;
}

// Returns the previous callback so the caller can restore it. Without a calling application, f is
// not stored and the result is null.
UnloadProgramFunc SystemCallback::SetUnloadProgramFunction(UnloadProgramFunc f) {
    App* app = currentApp();
    if (!app) return nullptr;
    UnloadProgramFunc old = app->unload;
    app->unload = f;
    return old;
}

NewDesignFileFunc SystemCallback::SetNewDesignFileFunction(NewDesignFileFunc f) {
    App* app = currentApp();
    if (!app) return nullptr;
    NewDesignFileFunc old = app->newDesign;
    app->newDesign = f;
    return old;
}

// The immediate flag is ignored. A null or empty taskId targets the caller, and an unknown task
// gives MDLERR_BADARG. unparsed is copied, so the caller's text need not outlive the call.
int mdlDialog_cmdNumberQueue(bool, CommandNumber cmdNumber, WCharCP taskId, WCharCP unparsed) {
    App* app = taskId && *taskId ? findApp(narrowOf(taskId)) : currentApp();
    if (!app) return fail(MDLERR_BADARG);
    S().queuedCommands.push_back({app, {cmdNumber, unparsed ? std::u16string(unparsed) : std::u16string()}});
    return 0;
}

// The task id is ignored: runQueued later runs the line as a host key-in.
int mdlInput_sendCommand(WCharCP keyin, WCharCP) {
    if (!keyin) return fail(MDLERR_BADARG);
    S().queuedKeyins.push_back(narrowOf(keyin));
    return 0;
}

void forgetAppDialogs(App* app);
void closeAppDialogs(App* app);

// Ends the running tool of an application (its cleanup runs).
void toolSettingsFollow(App* app, int commandId);

// The tool state is cleared before cleanup runs, so a cleanup that starts a new tool keeps it.
// Tool settings are reset only when no tool is active afterwards.
void endTool() {
    ToolState t = S().tool;
    S().tool = ToolState();
    if (t.cleanup) callApp(t.app, [&] { t.cleanup(); });
    if (!S().tool.active) toolSettingsFollow(nullptr, 0);
}

// The application's refusal counts only for reason > 0. With UNLOAD_EXIT (-1), the unload always
// goes ahead.
std::string unloadApp(App* app, int reason) {
    if (app->unload) {
        bool keep = false;
        callApp(app, [&] { keep = app->unload(reason); });
        if (keep && reason > 0) {
            hostNotice("application " + app->name + " stays loaded");
            return "";
        }
    }
    if (S().tool.app == app) endTool();
    closeAppDialogs(app);
    std::vector<RscFileHandle> own;
    if (app->ownResource) own.push_back(app->ownResource);
    for (RscFileHandle h : own) mdlResource_closeFile(h);
    // Commands queued for this application are dropped, so runQueued never calls into a removed
    // App. Queued key-ins stay.
    for (auto it = S().queuedCommands.begin(); it != S().queuedCommands.end();)
        it = it->first == app ? S().queuedCommands.erase(it) : it + 1;
    forgetAppDialogs(app);
    // The handle is read first because erasing the entry destroys the App. The module is closed
    // last, after nothing of the application is left to call.
    void* handle = app->handle;
    for (auto it = S().apps.begin(); it != S().apps.end(); ++it)
        if (it->get() == app) {
            S().apps.erase(it);
            break;
        }
    if (handle) closeModule(handle);
    hostNotice("application unloaded");
    return "";
}

// Runs the commands and key-ins the applications queued.
std::string runQueued();

// Example error: "command number 0x1a2b is not registered by foo". lastCommand is set before the
// handler runs.
static std::string runCommand(App* app, CommandNumber number, const std::u16string& unparsed) {
    if (number == kUnloadTaskCommand) return unloadApp(app, UNLOAD_ASKED);
    auto it = app->handlers.find(number);
    if (it == app->handlers.end() || !it->second) {
        std::ostringstream msg;
        msg << "command number 0x" << std::hex << number << " is not registered by " << app->name;
        return msg.str();
    }
    CmdHandler handler = it->second;
    app->lastCommand = number;
    callApp(app, [&] { handler(unparsed.c_str()); });
    return "";
}

// Each pass runs one item, and commands come before key-ins. Handlers may queue more items, so the
// guard stops after 1000. The first error ends the run and leaves the rest queued.
std::string runQueued() {
    for (int guard = 0; guard < 1000; ++guard) {
        if (!S().queuedCommands.empty()) {
            auto q = S().queuedCommands.front();
            S().queuedCommands.pop_front();
            std::string err = runCommand(q.first, q.second.first, q.second.second);
            if (!err.empty()) return err;
        } else if (!S().queuedKeyins.empty()) {
            std::string k = S().queuedKeyins.front();
            S().queuedKeyins.pop_front();
            std::string err = hostsim::keyin(k);
            if (!err.empty()) return err;
        } else {
            return "";
        }
    }
    return "queued commands do not come to an end";
}

// Loads an application: libNAME.so (NAME.dll on Windows) along the application path. `context` is
// the second argument of its entry ("" for none).
std::string loadApp(const std::string& nameIn, const std::string& context) {
    // Example for a path: "/apps/libfoo.so" gives base "libfoo.so", then "foo.so" once "lib" is
    // stripped, then the name "foo".
    std::string name = toLower(nameIn);
    std::string path;
    if (name.find('/') != std::string::npos) {
        path = name;
        std::string base = name.substr(name.rfind('/') + 1);
        if (base.rfind("lib", 0) == 0) base = base.substr(3);
        name = base.substr(0, base.find('.'));
    } else {
        for (const std::string& dir : S().appPath) {
            // Example: dir "apps" and name "foo" give "apps/libfoo.so" on Linux. The first folder
            // that holds the file wins.
            std::string cand = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + moduleFile(name);
            if (isFile(cand)) {
                path = cand;
                break;
            }
        }
    }
    if (findApp(name)) return "application " + name + " is already loaded";
    if (path.empty() || !isFile(path)) return "application " + nameIn + " not found (" + moduleFile(name) + ")";
    void* handle = openModule(path);
    if (!handle) return std::string("cannot load ") + path + ": " + moduleError();
    auto entry = reinterpret_cast<void (*)(int, WCharCP*)>(moduleEntry(handle, "MdlMain"));
    if (!entry) {
        closeModule(handle);
        return path + " has no entry MdlMain";
    }
    // The App is added to the session before MdlMain runs, so the calls made from its entry find
    // it as a loaded application.
    auto app = std::make_unique<App>();
    app->name = name;
    app->taskId = name;
    for (char& c : app->taskId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    app->taskIdW = wideOf(app->taskId);
    app->path = path;
    app->handle = handle;
    App* raw = app.get();
    S().apps.push_back(std::move(app));
    std::u16string arg0 = wideOf(path), arg1 = wideOf(context);
    WCharCP argv[3] = {arg0.c_str(), arg1.c_str(), nullptr};
    // argc is 1 when there is no context, so argv[1] is not offered. argv stays terminated by null
    // either way.
    int argc = context.empty() ? 1 : 2;
    callApp(raw, [&] { entry(argc, argv); });
    // Whatever MdlMain queued runs now. Its error becomes the result of the load.
    return runQueued();
}

// A refused unload also returns "", and queued work still runs.
std::string unloadAppNamed(const std::string& name) {
    App* app = findApp(name);
    if (!app) return "application " + name + " is not loaded";
    std::string err = unloadApp(app, UNLOAD_ASKED);
    return err.empty() ? runQueued() : err;
}

// Loaded applications are unloaded newest first. UNLOAD_EXIT cannot be refused, so each call
// removes one and the loop ends.
void hostsim::unloadAll() {
    while (!S().apps.empty()) unloadApp(S().apps.back().get(), UNLOAD_EXIT);
}

// Finds the application command of a key-in. Returns false when none matches.
bool dispatchAppKeyin(const std::string& line, std::string* error) {
    // Splits the line on whitespace. given holds the lowered words, and starts holds where each
    // word begins in the original line.
    std::vector<std::string> given;
    std::vector<std::size_t> starts;
    {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            if (i >= line.size()) break;
            std::size_t j = i;
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
            given.push_back(toLower(line.substr(i, j - i)));
            starts.push_back(i);
            i = j;
        }
    }
    App* best = nullptr;
    CommandNumber number = 0;
    std::size_t bestLen = 0;
    // The longest match over all applications wins. An entry no longer than the best so far is
    // skipped, so a tie goes to the first one found. Example: with "foo" and "foo bar" registered,
    // "Foo Bar baz" picks "foo bar" and leaves "baz".
    for (auto& app : S().apps)
        for (const auto& entry : app->keyins) {
            const auto& w = entry.first;
            if (w.empty() || w.size() > given.size() || w.size() <= bestLen) continue;
            bool match = true;
            for (std::size_t k = 0; k < w.size() && match; ++k) match = w[k] == given[k];
            if (match) {
                best = app.get();
                number = entry.second;
                bestLen = w.size();
            }
        }
    if (!best) return false;
    // The rest is cut from the original line, so its case and inner spacing are kept. Only
    // trailing whitespace is trimmed.
    std::string rest = bestLen < given.size() ? line.substr(starts[bestLen]) : std::string();
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
    *error = runCommand(best, number, wideOf(rest));
    // Queued work runs only when the command itself succeeded.
    if (error->empty()) *error = runQueued();
    return true;
}

// The callbacks iterate over a copy of the application list, so one that loads an application does
// not disturb the loop.
void notifyDesign(const std::string& file, int reason) {
    std::u16string w = wideOf(file);
    std::vector<App*> apps;
    for (auto& app : S().apps) apps.push_back(app.get());
    for (App* app : apps)
        if (app->newDesign) callApp(app, [&] { app->newDesign(w.c_str(), reason); });
}
