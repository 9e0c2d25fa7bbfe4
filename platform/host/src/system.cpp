// The host session core: configuration, what the user sees (message boxes,
// prompts, output fields, message center, file dialogs) and the answers,
// version numbers, resource files and string lists.
#include "session.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

// On Windows the colour chooser and the program-choice dialog are the
// system's own; the Linux Windows layer asks the host's answers instead.
#ifndef _WIN32
#include <win32sim.h>
#endif

extern char** environ;

int mdlErrno = 0;

// Builds the session on the first call. The comma expression fills the session's colour table with
// the defaults exactly once, before any caller can see the session.
Session& S() {
    static Session session;
    static const bool colours = (defaultColorTableOf(session.colorTable), true);
    (void)colours;
    return session;
}

// Stores the status in mdlErrno and hands it back, so an error path can be written as `return
// fail(CODE)`.
int fail(int status) {
    mdlErrno = status;
    return status;
}

// The innermost calling application is the last one on the callers stack. With no caller it is
// null, which makes caller-relative lookups (resource handle 0, own resource file) fail.
App* currentApp() { return S().callers.empty() ? nullptr : S().callers.back(); }

namespace hostsim {

// Renders one record as the text the echo stream shows. Icons 1 to 4 are named and any other icon
// value is left out. For example, a box record with id 5, icon 3, text "Save?" and answer 1
// becomes "box 5 warning: Save?" followed by a second line "  answer 1".
std::string formatRecord(const Record& r) {
    static const char* const icons[] = {"", "information", "question", "warning", "error"};
    std::ostringstream out;
    if (r.kind == "box") {
        out << "box " << r.id;
        if (r.icon >= 1 && r.icon <= 4) out << " " << icons[r.icon];
        out << ": " << r.text << "\n  answer " << r.answer;
    } else if (r.kind == "center") {
        out << "center " << r.id << ": " << r.text;
        if (!r.detail.empty()) out << " | " << r.detail;
    } else if (r.kind == "color") {
        out << "colour chooser " << r.text << ": " << r.detail;
    } else if (r.kind == "file") {
        out << "file dialog \"" << r.text << "\": " << r.detail;
    } else {
        out << r.kind << ": " << r.text;
    }
    return out.str();
}

void setEcho(std::ostream* out) { S().echo = out; }
void setTerminalAsker(std::function<std::string(const std::string&)> asker) { S().asker = std::move(asker); }
void setApplicationPath(const std::vector<std::string>& folders) { S().appPath = folders; }
// The reference is bound to the session's own vector, so records added later appear through it and
// clearRecords empties it.
const std::vector<Record>& records() { return S().records; }
void clearRecords() { S().records.clear(); }
Faults& faults() { return S().faults; }
const std::vector<BlockWrite>& blockWrites() { return S().blockWrites; }

// Accepts two to four dot-separated parts of one to four digits each, so every part fits in 16
// bits. "10.2" becomes 10.2.0.0. A fifth part, an empty part as in "1..2", or a non-digit rejects
// the text.
bool setHostVersion(const std::string& text) {
    unsigned v[4] = {0, 0, 0, 0};
    int n = 0;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, '.')) {
        if (n == 4 || part.empty() || part.size() > 4) return false;
        for (char c : part)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v[n++] = static_cast<unsigned>(std::stoul(part));
    }
    // A lone number or empty text is rejected. On any rejection the session's version is left as
    // it was.
    if (n < 2) return false;
    S().version = VersionNumber{static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]),
                                static_cast<std::uint16_t>(v[2]), static_cast<std::uint16_t>(v[3])};
    return true;
}

}  // namespace hostsim

// Each record is echoed, when an echo stream is set, before it joins the session's list, so the
// echo order matches the list order.
void record(hostsim::Record r) {
    if (S().echo) *S().echo << hostsim::formatRecord(r) << std::endl;
    S().records.push_back(std::move(r));
}

void hostNotice(const std::string& text) {
    hostsim::Record r;
    r.kind = "host";
    r.text = text;
    record(r);
}

// ------------------------------------------------------------- configuration

void loadEnvironment() {
    // Clearing first means variables set earlier through mdlSystem_defineCfgVar are dropped. Each
    // entry splits at its first '=', so "A=b=c" defines A as "b=c", and entries without '=' are
    // skipped.
    S().cfg.clear();
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) S().cfg[std::string(static_cast<const char*>(*e), eq)] = eq + 1;
    }
}

// A null name is an argument error recorded in mdlErrno. An unknown name returns MDLERR_NOMORE
// directly, without going through fail, and clears the output string if one is given.
int mdlSystem_getCfgVar(WString* value, WCharCP name) {
    if (!name) return fail(MDLERR_BADARG);
    auto it = S().cfg.find(narrowOf(name));
    if (it == S().cfg.end()) {
        if (value) value->clear();
        return MDLERR_NOMORE;
    }
    if (value) value->assign(wideOf(it->second));
    return 0;
}

int mdlSystem_defineCfgVar(WCharCP name, WCharCP value) {
    // A null value removes the variable, while an empty value defines it as empty. A null or empty
    // name is rejected.
    if (!name || !*name) return fail(MDLERR_BADARG);
    if (value)
        S().cfg[narrowOf(name)] = narrowOf(value);
    else
        S().cfg.erase(narrowOf(name));
    return 0;
}

// The host version and the API version are both the version set by setHostVersion.
void mdlVersion_getVersionNumbers(VersionNumber* host, VersionNumber* api) {
    if (host) *host = S().version;
    if (api) *api = S().version;
}

// ------------------------------------------------------------- message boxes

bool messageDialogButtonEnabled(App* app, int id, int item, int answer);
void messageDialogClosed(App* app, int id);

namespace {

// The buttons and items vectors run in parallel, so index i of each describes the same button. A
// standard box uses each answer code as its own item.
struct BoxButtons {
    std::vector<int> buttons;             // answer codes
    int defaultButton = ACTIONBUTTON_OK;
    std::vector<int> items;               // the push button item of each answer
    std::map<int, std::string> labels;    // names the application gives its buttons
};

// The name a button shows: the application's label, else the host's own.
std::string buttonName(const BoxButtons& box, int code) {
    auto it = box.labels.find(code);
    if (it != box.labels.end()) return it->second;
    switch (code) {
    case ACTIONBUTTON_OK: return "OK";
    case ACTIONBUTTON_CANCEL: return "Cancel";
    case ACTIONBUTTON_YES: return "Yes";
    case ACTIONBUTTON_NO: return "No";
    default: return std::to_string(code);
    }
}

// The buttons of a message dialog of the calling application's resources.
bool appDialogButtons(int id, BoxButtons* out) {
    // Fails unless the caller has its own resource file loaded and that file holds a
    // "messageDialogs" entry keyed by the dialog id written in decimal.
    App* app = currentApp();
    if (!app || !app->ownResource) return false;
    auto rf = S().resources.find(app->ownResource);
    if (rf == S().resources.end()) return false;
    const auto& d = rf->second.data;
    if (!d.contains("messageDialogs")) return false;
    auto key = std::to_string(id);
    if (!d["messageDialogs"].contains(key)) return false;
    const auto& box = d["messageDialogs"][key];
    // A button is its answer code (the item id is the same) or {"item": ID, "answer": CODE}.
    for (const auto& b : box.value("buttons", nlohmann::json::array())) {
        // For example, {"item": 7, "answer": 3} gives answer 3 on item 7, and a plain 4 gives
        // answer 4 on item 4. An object without "answer" yields answer 0.
        int answer = b.is_object() ? b.value("answer", 0) : b.get<int>();
        out->buttons.push_back(answer);
        out->items.push_back(b.is_object() ? b.value("item", answer) : answer);
    }
    if (box.contains("buttonLabels"))
        for (const auto& [code, label] : box["buttonLabels"].items())
            out->labels[std::atoi(code.c_str())] = label.get<std::string>();
    // The default is the entry's "default", else the first listed button, else OK. A dialog that
    // lists no buttons is given its default as its only button.
    out->defaultButton = box.value("default", out->buttons.empty() ? ACTIONBUTTON_OK : out->buttons.front());
    if (out->buttons.empty()) out->buttons.push_back(out->defaultButton);
    return true;
}

// Accepts yes, no, ok and cancel in any case, or a whole decimal number. Anything else, including
// "2x" and the empty string, gives 0.
int answerCode(std::string word) {
    word = toLower(word);
    if (word == "yes") return ACTIONBUTTON_YES;
    if (word == "no") return ACTIONBUTTON_NO;
    if (word == "ok") return ACTIONBUTTON_OK;
    if (word == "cancel") return ACTIONBUTTON_CANCEL;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end) return 0;
    return static_cast<int>(v);
}

void setPendingError(const std::string& text) {
    // Only the first error is kept, so a later problem never hides the one that happened first.
    if (S().pendingError.empty()) S().pendingError = text;
}

bool hasButton(const BoxButtons& box, int code) {
    return std::find(box.buttons.begin(), box.buttons.end(), code) != box.buttons.end();
}

// The button a line typed at the terminal names, or 0: y, n, a button's name
// (with or without its trailing "..."), a host answer word or a code.
int typedButton(const BoxButtons& box, std::string typed) {
    // The single letters y and n count only when the box has that button. Names compare in lower
    // case, and a button named "Save..." also matches a typed "save".
    typed = toLower(typed);
    if (typed == "y" && hasButton(box, ACTIONBUTTON_YES)) return ACTIONBUTTON_YES;
    if (typed == "n" && hasButton(box, ACTIONBUTTON_NO)) return ACTIONBUTTON_NO;
    for (int b : box.buttons) {
        std::string name = toLower(buttonName(box, b));
        if (typed == name || (name.size() > 3 && name.compare(name.size() - 3, 3, "...") == 0 &&
                              typed == name.substr(0, name.size() - 3)))
            return b;
    }
    int code = answerCode(typed);
    return hasButton(box, code) ? code : 0;
}

// Asks at the terminal until a button is named.
int askTerminal(const std::string& text, const BoxButtons& box) {
    // The default button keeps its case and the others are lowered. A yes/no box with Yes as
    // default therefore offers "[Yes/no] ".
    std::string choices;
    for (int b : box.buttons) {
        std::string name = buttonName(box, b);
        if (b != box.defaultButton) name = toLower(name);
        choices += (choices.empty() ? "" : "/") + name;
    }
    std::string question = text + "\n[" + choices + "] ";
    for (;;) {
        const std::string typed = S().asker(question);
        // When input ends, a cancelling answer is preferred, then No, and only then the default
        // button.
        if (typed == hostsim::kEndOfInput) {
            if (hasButton(box, ACTIONBUTTON_CANCEL)) return ACTIONBUTTON_CANCEL;
            if (hasButton(box, ACTIONBUTTON_NO)) return ACTIONBUTTON_NO;
            return box.defaultButton;
        }
        // An empty line, such as a bare Enter, takes the default button.
        if (typed.empty()) return box.defaultButton;
        if (int b = typedButton(box, typed)) return b;
        // The question is asked again, quoting the rejected text, until a button is named or input
        // ends.
        question = "\"" + typed + "\" is not one of the buttons: [" + choices + "] ";
    }
}

}  // namespace

int mdlDialog_openMessageBox(int dialogId, WCharCP message, int icon) {
    BoxButtons box;
    // The four standard kinds have fixed buttons, each defaulting to its first. Any other id comes
    // from the caller's resources. An id found nowhere becomes a plain OK box and leaves a pending
    // error.
    switch (dialogId) {
    case MSGBOX_OK: box = BoxButtons{{ACTIONBUTTON_OK}, ACTIONBUTTON_OK, {ACTIONBUTTON_OK}, {}}; break;
    case MSGBOX_YESNO: box = BoxButtons{{ACTIONBUTTON_YES, ACTIONBUTTON_NO}, ACTIONBUTTON_YES, {ACTIONBUTTON_YES, ACTIONBUTTON_NO}, {}}; break;
    case MSGBOX_YESNOCANCEL:
        box = BoxButtons{{ACTIONBUTTON_YES, ACTIONBUTTON_NO, ACTIONBUTTON_CANCEL}, ACTIONBUTTON_YES, {ACTIONBUTTON_YES, ACTIONBUTTON_NO, ACTIONBUTTON_CANCEL}, {}};
        break;
    case MSGBOX_OKCANCEL: box = BoxButtons{{ACTIONBUTTON_OK, ACTIONBUTTON_CANCEL}, ACTIONBUTTON_OK, {ACTIONBUTTON_OK, ACTIONBUTTON_CANCEL}, {}}; break;
    default:
        if (appDialogButtons(dialogId, &box)) {
            std::vector<int> enabled;
            // Keeps only the buttons that messageDialogButtonEnabled allows for their item. If the
            // default is filtered out, the first enabled button takes its place. If every button
            // is filtered out, the list is empty and the default is left unchanged.
            for (std::size_t i = 0; i < box.buttons.size(); ++i)
                if (messageDialogButtonEnabled(currentApp(), dialogId, box.items[i], box.buttons[i]))
                    enabled.push_back(box.buttons[i]);
            box.buttons = enabled;
            if (!box.buttons.empty() &&
                std::find(box.buttons.begin(), box.buttons.end(), box.defaultButton) == box.buttons.end())
                box.defaultButton = box.buttons.front();
            // Called once the enabled buttons are settled, before the answer is taken from the
            // queue or the terminal.
            messageDialogClosed(currentApp(), dialogId);
        } else {
            setPendingError("message dialog " + std::to_string(dialogId) +
                            " is not in the application's resources");
            box = BoxButtons{{ACTIONBUTTON_OK}, ACTIONBUTTON_OK, {ACTIONBUTTON_OK}, {}};
        }
    }
    hostsim::Record r;
    r.kind = "box";
    r.id = dialogId;
    r.icon = icon;
    r.text = narrowOf(message);
    std::string given;
    // The answer comes from the next queued answer if there is one, else from the terminal, else
    // it is the default button. A queued answer that is empty keeps the default.
    int answer = box.defaultButton;
    if (!S().answers.empty()) {
        given = S().answers.front();
        S().answers.pop_front();
    } else if (S().asker) {
        answer = askTerminal(r.text, box);
    }
    if (!given.empty()) {
        int code = answerCode(given);
        bool ok = false;
        for (int b : box.buttons) ok = ok || b == code;
        // A queued answer that names no button of this box leaves the default answer and sets a
        // pending error; the queued answer is consumed either way.
        if (ok)
            answer = code;
        else
            setPendingError("answer " + given + " is not a button of message box " + std::to_string(dialogId));
    }
    r.answer = answer;
    record(r);
    return answer;
}

// Returns 1 for cancel and 0 with the chosen name. Answers come from the file-answer queue, else
// the terminal, else cancel.
static int fileDialog(WString* fileName, WCharCP defaultName, WCharCP defaultDir, WCharCP title) {
    hostsim::Record r;
    r.kind = "file";
    r.text = narrowOf(title);
    std::string given;
    if (!S().fileAnswers.empty()) {
        given = S().fileAnswers.front();
        S().fileAnswers.pop_front();
    } else if (S().asker) {
        given = S().asker(r.text + " (file name or cancel): ");
        if (given == hostsim::kEndOfInput) given = "cancel";
    } else {
        given = "cancel";  // no answer and nobody to ask: the dialog's cancel button
    }
    // Cancel is recognised in any case, and an empty answer also counts as cancel.
    if (given.empty() || toLower(given) == "cancel") {
        r.detail = "cancel";
        record(r);
        return 1;
    }
    // Backslashes become slashes. A name not starting with '/' is joined to defaultDir, else to
    // the design file's folder, else left as given. For example, "a.dgn" with defaultDir "/work"
    // gives "/work/a.dgn". With no default folder and the design file "/d/x.dgn", it gives
    // "/d/a.dgn".
    std::string name = normalizePath(given);
    if (name.front() != '/') {
        std::string dir = defaultDir && *defaultDir ? normalizePath(narrowOf(defaultDir)) : std::string();
        if (dir.empty() && !S().designFile.empty()) {
            auto slash = S().designFile.rfind('/');
            dir = slash == std::string::npos ? "" : S().designFile.substr(0, slash + 1);
        }
        if (!dir.empty() && dir.back() != '/') dir += '/';
        name = dir + name;
    }
    (void)defaultName;
    r.detail = name;
    record(r);
    if (fileName) fileName->assign(wideOf(name));
    return 0;
}

int mdlDialog_fileOpen(WString* fileName, WCharCP defaultName, WCharCP, WCharCP defaultDir, WCharCP title) {
    return fileDialog(fileName, defaultName, defaultDir, title);
}
int mdlDialog_fileCreate(WString* fileName, WCharCP defaultName, WCharCP, WCharCP defaultDir, WCharCP title) {
    return fileDialog(fileName, defaultName, defaultDir, title);
}

// The colour chooser of the Windows layer is answered here: the next `color`
// answer, else the terminal, else its default button (OK, the initial colour).
static bool parseRgb(const std::string& text, std::uint32_t* colorRef) {
    int r, g, b;
    char tail;
    // The trailing %c makes extra text fail the match: "1,2,3" scans 3 fields, while "1,2,3x"
    // scans 4 and is rejected.
    if (std::sscanf(text.c_str(), "%d,%d,%d%c", &r, &g, &b, &tail) != 3) return false;
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
    *colorRef = static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
    return true;
}

// With no queued answer and no terminal, the answer is empty and the initial colour is accepted as
// OK. An unreadable colour also keeps the initial colour and stays OK, but sets a pending error.
// Only "cancel" returns false.
bool answerColorDialog(std::uint32_t initial, std::uint32_t* chosen) {
    hostsim::Record r;
    r.kind = "color";
    r.text = std::to_string(initial & 0xff) + "," + std::to_string((initial >> 8) & 0xff) + "," +
             std::to_string((initial >> 16) & 0xff);
    std::string given;
    if (!S().colorAnswers.empty()) {
        given = S().colorAnswers.front();
        S().colorAnswers.pop_front();
    } else if (S().asker) {
        given = S().asker("colour R,G,B or cancel (" + r.text + "): ");
        if (given == hostsim::kEndOfInput) given = "cancel";
    }
    std::uint32_t value = initial;
    bool ok = true;
    if (toLower(given) == "cancel") {
        ok = false;
    } else if (!given.empty() && !parseRgb(given, &value)) {
        setPendingError("not a colour: " + given);
    }
    r.detail = ok ? std::to_string(value & 0xff) + "," + std::to_string((value >> 8) & 0xff) + "," +
                        std::to_string((value >> 16) & 0xff)
                  : "cancel";
    record(r);
    if (ok && chosen) *chosen = value;
    return ok;
}

// Installed when the host library is loaded (hostsim::reset installs it again).
namespace {
struct InstallColorAnswerer {
    InstallColorAnswerer() {
#ifndef _WIN32
        win32sim::setColorDialogAnswerer(answerColorDialog);
#endif
    }
} installColorAnswerer;
}  // namespace

// -------------------------------------------------------------------- output

static const char* fieldKind(int field) {
    // Any field code other than the four named ones is recorded as "message".
    switch (field) {
    case MSG_ERROR: return "error";
    case MSG_PROMPT: return "prompt";
    case MSG_STATUS: return "status";
    case MSG_COMMAND: return "command";
    default: return "message";
    }
}

static void outputText(int field, const std::string& text) {
    hostsim::Record r;
    r.kind = fieldKind(field);
    r.text = text;
    record(r);
}

// The first vsnprintf measures the length on a copy, because measuring consumes the va_list the
// second call needs. A negative length returns the format text unformatted. The buffer is one
// longer for the terminator, which resize then drops.
static std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return format;
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

int mdlOutput_printf(int field, const char* format, ...) {
    if (!format) return fail(MDLERR_BADARG);
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    outputText(field, text);
    return 0;
}

const nlohmann::json* resourceData(RscFileHandle handle);
void installAppMenus(App* app);

// The message `index` of list `listId` in a resource file, or null.
const std::string* resourceMessage(RscFileHandle handle, int listId, int index) {
    // The result points to this one static string, which the next call overwrites. A caller must
    // copy the text before calling again.
    static std::string text;
    const nlohmann::json* d = resourceData(handle);
    if (!d || !d->contains("messageLists")) return nullptr;
    const auto& lists = (*d)["messageLists"];
    auto lk = std::to_string(listId), ik = std::to_string(index);
    if (!lists.contains(lk) || !lists[lk].contains(ik)) return nullptr;
    text = lists[lk][ik].get<std::string>();
    return &text;
}

// The list message is the printf format for the remaining arguments. A missing list or index gives
// a pending error and MDLERR_NOMORE, and nothing is output.
int mdlOutput_rscPrintf(int field, RscFileHandle handle, int listId, int index, ...) {
    const std::string* msg = resourceMessage(handle, listId, index);
    if (!msg) {
        setPendingError("message " + std::to_string(index) + " of list " + std::to_string(listId) +
                        " is not in the resources");
        return fail(MDLERR_NOMORE);
    }
    std::string format = *msg;
    va_list args;
    va_start(args, index);
    std::string text = vformat(format.c_str(), args);
    va_end(args);
    outputText(field, text);
    return 0;
}

// The record holds the priority in its id and openAlert as icon 1 or 0. formatRecord shows neither
// the alert flag nor the icon for centre records.
int mdlOutput_messageCenter(int priority, WCharCP brief, WCharCP detail, bool openAlert) {
    hostsim::Record r;
    r.kind = "center";
    r.id = priority;
    r.icon = openAlert ? 1 : 0;
    r.text = narrowOf(brief);
    r.detail = narrowOf(detail);
    record(r);
    return 0;
}

// ----------------------------------------------------------------- resources

const nlohmann::json* resourceData(RscFileHandle handle) {
    // Handle 0 stands for the calling application's own resource file, or nothing when there is no
    // caller.
    if (handle == 0) {
        App* app = currentApp();
        if (!app) return nullptr;
        handle = app->ownResource;
    }
    auto it = S().resources.find(handle);
    return it == S().resources.end() ? nullptr : &it->second.data;
}

static bool fileExists(const std::string& path) {
    std::ifstream in(path);
    return in.good();
}

// A null or empty name asks for the caller's own file, and one already open is reused. Otherwise
// "NAME.rsc.json" is looked for beside the application's file, then in its "resources" folder. For
// app path "/apps/foo.ma" these are "/apps/foo.rsc.json" and "/apps/resources/foo.rsc.json".
int mdlResource_openFile(RscFileHandle* handle, WCharCP fileName, int) {
    if (!handle) return fail(MDLERR_BADARG);
    std::string path;
    App* app = currentApp();
    bool own = !fileName || !*fileName;
    if (own) {
        if (!app) return fail(MDLERR_BADARG);
        if (app->ownResource) {
            *handle = app->ownResource;
            return 0;
        }
        // rfind gives npos when there is no '/', and npos + 1 wraps to 0, so the folder becomes
        // empty and the search is relative.
        std::string dir = app->path.substr(0, app->path.rfind('/') + 1);
        for (const std::string& cand : {dir + app->name + ".rsc.json", dir + "resources/" + app->name + ".rsc.json"})
            if (fileExists(cand)) {
                path = cand;
                break;
            }
        if (path.empty()) {
            hostNotice("resource file " + app->name + ".rsc.json not found beside " + app->path);
            return fail(MDLERR_NOSUCHFILE);
        }
    } else {
        path = normalizePath(narrowOf(fileName));
    }
    std::ifstream in(path);
    if (!in) return fail(MDLERR_NOSUCHFILE);
    ResourceFile rf;
    rf.path = path;
    try {
        rf.data = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        hostNotice(path + ": not a resource file: " + e.what());
        return fail(MDLERR_READFAILED);
    }
    // Handles come from an increasing counter, so a closed handle is never given out again.
    RscFileHandle h = S().nextResource++;
    S().resources[h] = std::move(rf);
    if (own) {
        app->ownResource = h;
        // Menus are installed only after the file is stored and the app points to it, so
        // installAppMenus can find the file through the app.
        installAppMenus(app);
    }
    *handle = h;
    return 0;
}

int mdlResource_closeFile(RscFileHandle handle) {
    // Any application whose own file this was forgets it, so its next nameless open reads the file
    // again.
    if (!S().resources.erase(handle)) return fail(MDLERR_BADARG);
    for (auto& app : S().apps)
        if (app->ownResource == handle) app->ownResource = 0;
    return 0;
}

static CommandNumber parseCommandNumber(const nlohmann::json& v) {
    // A string command number is parsed with base 0, so "0x10" is 16 and "010" is 8.
    if (v.is_number_unsigned() || v.is_number_integer()) return v.get<std::uint64_t>();
    return std::stoull(v.get<std::string>(), nullptr, 0);
}

static std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) out.push_back(toLower(w));
    return out;
}

void* mdlParse_loadCommandTable(RscFileHandle handle) {
    App* app = currentApp();
    if (!app) return nullptr;
    // For handle 0 the app's own file is opened first. The returned handle is not needed, because
    // resourceData(0) finds the file through app->ownResource.
    if (handle == 0 && !app->ownResource) {
        RscFileHandle h;
        if (mdlResource_openFile(&h, nullptr, 0) != 0) return nullptr;
    }
    const nlohmann::json* d = resourceData(handle);
    if (!d || !d->contains("commandTable")) {
        fail(MDLERR_NOMORE);
        return nullptr;
    }
    try {
        for (const auto& entry : (*d)["commandTable"])
            app->keyins.emplace_back(words(entry.at("keyin").get<std::string>()),
                                     parseCommandNumber(entry.at("command")));
    } catch (const std::exception& e) {
        hostNotice("command table: " + std::string(e.what()));
        fail(MDLERR_READFAILED);
        return nullptr;
    }
    // The calling application itself serves as the command table's handle.
    return app;
}

// -------------------------------------------------------------- string lists

struct StringList {
    // strings and info run in parallel, and each info row has infoFields values.
    long infoFields = 0;
    std::vector<std::u16string> strings;
    std::vector<std::vector<InfoField>> info;
};

// A negative count or field count gives null. New members are empty strings with zeroed info
// fields.
StringList* mdlStringList_create(long numStrings, long infoFields) {
    if (numStrings < 0 || infoFields < 0) return nullptr;
    auto* list = new StringList;
    list->infoFields = infoFields;
    list->strings.resize(static_cast<std::size_t>(numStrings));
    list->info.assign(static_cast<std::size_t>(numStrings),
                      std::vector<InfoField>(static_cast<std::size_t>(infoFields), 0));
    return list;
}

StringList* mdlStringList_loadResource(RscFileHandle handle, int id) {
    const nlohmann::json* d = resourceData(handle);
    auto key = std::to_string(id);
    if (!d || !d->contains("stringLists") || !(*d)["stringLists"].contains(key)) {
        fail(MDLERR_NOMORE);
        return nullptr;
    }
    const auto& src = (*d)["stringLists"][key];
    long fields = src.value("infoFields", 0L);
    StringList* list = mdlStringList_create(0, fields);
    for (const auto& m : src.value("members", nlohmann::json::array())) {
        list->strings.push_back(wideOf(m.value("text", std::string())));
        std::vector<InfoField> info(static_cast<std::size_t>(fields), 0);
        auto values = m.value("info", nlohmann::json::array());
        // Info values beyond the list's field count are ignored, and missing ones stay 0.
        for (std::size_t i = 0; i < info.size() && i < values.size(); ++i) info[i] = values[i].get<InfoField>();
        list->info.push_back(info);
    }
    return list;
}

void mdlStringList_destroy(StringList* list) { delete list; }
long mdlStringList_size(const StringList* list) { return list ? static_cast<long>(list->strings.size()) : 0; }
long mdlStringList_infoFieldsPerString(const StringList* list) { return list ? list->infoFields : 0; }

int mdlStringList_getMember(WCharCP* string, InfoField** infoFields, const StringList* list, long index) {
    if (!list || index < 0 || index >= mdlStringList_size(list)) return fail(MDLERR_NOMORE);
    auto i = static_cast<std::size_t>(index);
    // The string and info pointers point into the list's own storage; they are not copies.
    if (string) *string = list->strings[i].c_str();
    if (infoFields) *infoFields = const_cast<InfoField*>(list->info[i].data());
    return 0;
}

int mdlStringList_insertMember(long* index, StringList* list, long position, long count) {
    if (!list || count < 0) return fail(MDLERR_BADARG);
    long size = mdlStringList_size(list);
    // An out-of-range position appends. For example, size 3 with position 7 inserts at 3, and that
    // position is reported through index.
    if (position < 0 || position > size) position = size;
    auto at = static_cast<std::size_t>(position);
    list->strings.insert(list->strings.begin() + static_cast<long>(at), static_cast<std::size_t>(count), u"");
    list->info.insert(list->info.begin() + static_cast<long>(at), static_cast<std::size_t>(count),
                      std::vector<InfoField>(static_cast<std::size_t>(list->infoFields), 0));
    if (index) *index = position;
    return 0;
}

int mdlStringList_setString(StringList* list, long index, WCharCP string) {
    if (!list || index < 0 || index >= mdlStringList_size(list)) return fail(MDLERR_NOMORE);
    // A null string stores an empty one.
    list->strings[static_cast<std::size_t>(index)] = string ? string : u"";
    return 0;
}

int mdlStringList_setInfoField(StringList* list, long index, int field, InfoField value) {
    if (!list || index < 0 || index >= mdlStringList_size(list) || field < 0 || field >= list->infoFields)
        return fail(MDLERR_NOMORE);
    list->info[static_cast<std::size_t>(index)][static_cast<std::size_t>(field)] = value;
    return 0;
}

void dlmSystem_mdlFree(void* memory) { std::free(memory); }
