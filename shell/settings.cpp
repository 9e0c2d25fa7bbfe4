// Settings record defaults, settings file, change check and settings commands.
#include "settings.h"

#include "files.h"
#include "messages.h"
#include "seams.h"

#include <host/dialog.h>
#include <host/element.h>
#include <host/system.h>

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

t_globals s__globals;

namespace {

// The state last read from or written to the settings file, and the copy the
// settings dialog restores when it closes without OK.
t_globals s__saved;
t_globals s__dialogState;

char pc__settingsFile[kSettingsNameSize];
char pc__companionFile[kCompanionNameSize];
int n__companionUpdate = 0;
char pc__lastPick[kSettingsNameSize];

// Longest line the reader takes at once (characters); a longer line goes on
// as a line of its own.
constexpr int kLineSize = 1024;

constexpr const char* kLineWeightKey = "LineWeight";
constexpr const char* kLineStyleKey = "LineStyle";

// Factory dash patterns of element line styles 0 to 7 (pixels: dash, gap, ...).
constexpr const char* kFactoryLineStyles[kLineStyleCount] = {"1",   "1,6",         "6,4",     "10,4",
                                                             "8,4,1,4", "3,4", "7,4,1,4,1,4", "9,4,3,4"};

// The keyed fields of the settings file, in the order they are written.
enum class KeyKind { Integer, Text, Rgb };
struct SettingsKey {
    const char* name;
    KeyKind kind;
    std::size_t offset;
    bool compared;  // part of the change check
};
#define PEL_INT(field) {#field, KeyKind::Integer, offsetof(t_globals, field), true}
constexpr SettingsKey kKeys[] = {
    PEL_INT(Interface),
    PEL_INT(BorderColor),
    PEL_INT(ResizeCopy),
    PEL_INT(CropCopy),
    PEL_INT(EditCopy),
    PEL_INT(Backup),
    PEL_INT(DisplayPrompts),
    PEL_INT(ScratchDirOption),
    {"ScratchDir", KeyKind::Text, offsetof(t_globals, ScratchDir), true},
    PEL_INT(ModifyMode),
    PEL_INT(HybridMode),
    PEL_INT(StampMode),
    PEL_INT(StampDelete),
    PEL_INT(DeskewMode),
    PEL_INT(DeskewCorner),
    PEL_INT(DespeckleMode),
    PEL_INT(DespeckleX),
    PEL_INT(DespeckleY),
    PEL_INT(ClipMethod),
    PEL_INT(MaskMethod),
    PEL_INT(ShellAction),
    PEL_INT(ResizeDestination),
    PEL_INT(MergePixels),
    PEL_INT(CreateNewFile),
    PEL_INT(DontShowV8iWarning),
    // A one-shot flag: clearing it at start-up is no change worth asking about.
    {"FirstRunUnderV10", KeyKind::Integer, offsetof(t_globals, FirstRunUnderV10), false},
    PEL_INT(CanvasAuto),
    PEL_INT(CanvasColorIndex),
    {"CanvasColor", KeyKind::Rgb, offsetof(t_globals, CanvasColor), true},
};
#undef PEL_INT

std::int32_t& intField(t_globals& g, const SettingsKey& k) {
    return *reinterpret_cast<std::int32_t*>(reinterpret_cast<unsigned char*>(&g) + k.offset);
}
char* textField(t_globals& g, const SettingsKey& k) { return reinterpret_cast<char*>(&g) + k.offset; }

// Copies `text` into a field of `size` bytes, cut to fit.
void copyCut(char* field, std::size_t size, const char* text) {
    std::size_t n = std::strlen(text);
    if (n > size - 1) n = size - 1;
    std::memcpy(field, text, n);
    field[n] = 0;
}

// A decimal number as the C library reads one: leading blanks skipped, an
// optional sign, digits up to the first other character; no digits give 0.
// Values beyond the 32-bit range stop at its ends.
std::int32_t decimalOf(const char* text, const char** end = nullptr) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* digits = p;
    long long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
    if (p == digits) {
        if (end) *end = text;
        return 0;
    }
    if (end) *end = p;
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<std::int32_t>(v);
}

// "R,G,B" into the three colour bytes; as far as the text follows the form.
void readRgb(std::uint8_t rgb[3], const char* text) {
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != ',') return;
            ++p;
        }
        const char* end;
        std::int32_t v = decimalOf(p, &end);
        if (end == p) return;
        rgb[i] = static_cast<std::uint8_t>(v);
        p = end;
    }
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Applies one line of the settings file (its line end already removed).
void applyLine(t_globals& g, char* line) {
    if (line[0] == '#' || line[0] == 0) return;
    char* eq = std::strchr(line, '=');
    if (!eq) return;
    *eq = 0;
    const char* key = line;
    const char* value = eq + 1;
    if (startsWith(key, kLineWeightKey)) {
        std::int32_t row = decimalOf(key + std::strlen(kLineWeightKey));
        if (row >= 0 && row < kLineWeightCount) g.LineWeight[row] = decimalOf(value);
        return;
    }
    if (startsWith(key, kLineStyleKey)) {
        std::int32_t row = decimalOf(key + std::strlen(kLineStyleKey));
        if (row >= 0 && row < kLineStyleCount) copyCut(g.LineStyle[row], kLineStyleSize, value);
        return;
    }
    for (const SettingsKey& k : kKeys) {
        if (std::strcmp(key, k.name) != 0) continue;
        switch (k.kind) {
        case KeyKind::Integer: intField(g, k) = decimalOf(value); break;
        case KeyKind::Text: copyCut(textField(g, k), kScratchDirSize, value); break;
        case KeyKind::Rgb: readRgb(g.CanvasColor, value); break;
        }
        return;
    }
}

// The whole settings file for a record.
std::string settingsText(t_globals& g) {
    char date[64];
    std::string out = formatText("Date created=%s\n", pc_dateText(date));
    for (const SettingsKey& k : kKeys) {
        switch (k.kind) {
        case KeyKind::Integer: out += formatText("%s=%d\n", k.name, intField(g, k)); break;
        case KeyKind::Text: out += formatText("%s=%s\n", k.name, textField(g, k)); break;
        case KeyKind::Rgb:
            out += formatText("%s=%d,%d,%d\n", k.name, g.CanvasColor[0], g.CanvasColor[1], g.CanvasColor[2]);
            break;
        }
    }
    for (int i = 0; i < kLineWeightCount; ++i) out += formatText("LineWeight%d=%d\n", i, g.LineWeight[i]);
    for (int i = 0; i < kLineStyleCount; ++i) out += formatText("LineStyle%d=%s\n", i, g.LineStyle[i]);
    return out;
}

// Replaces `name` by `text` as a whole: written beside it first, then renamed
// over it, so that a failed write (disk full) leaves the old file intact. A
// file the user may not write (read-only) is left alone, and a replaced file
// keeps its permissions (a private file stays private).
bool writeWhole(const std::string& name, const std::string& text) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(name);
    // A settings file that is a symbolic link keeps the link: its target is replaced.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::weakly_canonical(target, ec);
        if (ec) return false;
    }
    const bool replacing = fs::exists(target, ec);
    if (replacing) {
        // Opening for update asks the system whether the user may write it.
        std::FILE* probe = std::fopen(target.string().c_str(), "r+");
        if (!probe) return false;
        std::fclose(probe);
    }
    fs::path temp = target;
    temp += ".new";
    std::FILE* f = std::fopen(temp.string().c_str(), "w");  // text: the platform's line ends
    if (!f) return false;
    if (replacing) fs::permissions(temp, fs::status(target, ec).permissions(), ec);
    bool ok = !ec && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = b_fileReplace(temp.string().c_str(), target.string().c_str());
    if (!ok) fs::remove(temp, ec);
    return ok;
}

bool sameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// The current settings file, or with `ask` the one the user picks (`save`:
// for writing). False when the user cancelled.
bool settingsName(bool ask, bool save, std::string* name) {
    *name = pc__settingsFile;
    if (!ask) return true;
    const char* picked = pc_settingsPick(save);
    if (!picked) return false;
    *name = picked;
    return true;
}

void remember() {
    s__saved = s__globals;
    s__dialogState = s__globals;
}

}  // namespace

char* pc_settingsFileName() { return pc__settingsFile; }
char* pc_settingsCompanionName() { return pc__companionFile; }
int* pn_settingsCompanionUpdate() { return &n__companionUpdate; }
t_globals* ps_settingsDialogState() { return &s__dialogState; }
void v_settingsPickerReset() { pc__lastPick[0] = 0; }

void v_settingsFactoryDefaults() {
    t_globals& g = s__globals;
    std::int32_t v809 = g.HostIsV809, v811 = g.HostIsV811;
#ifdef PELMEND64
    std::int32_t v10 = g.HostIsV10;
#endif
    std::memset(&g, 0, sizeof g);
    g.HostIsV809 = v809;
    g.HostIsV811 = v811;
#ifdef PELMEND64
    g.HostIsV10 = v10;
#endif
    g.Backup = 1;
    g.StampDelete = 1;
    g.ResizeDestination = 1;
    g.FirstRunUnderV10 = 1;
    g.DisplayPrompts = 1;
    std::uint32_t yellow = 0;
    mdlColor_elementColorFromRGB(&yellow, 255, 255, 0, mdlModelRef_getActive());
    g.BorderColor = static_cast<std::int32_t>(yellow);
    g.ModifyMode = kAreaSettingBlock;
    g.StampMode = kAreaSettingWhole;
    g.DespeckleMode = kAreaSettingWhole;
    g.MaskMethod = 1;
    g.ClipMethod = 1;
    g.ScaleX = 1.0;
    g.ScaleY = 1.0;
    g.ScratchWidth = 1000;
    g.ScratchHeight = 1000;
    g.DespeckleX = 1;
    g.DespeckleY = 1;
    g.ScaleLocked = 1;
    for (int i = 0; i < kLineWeightCount; ++i) g.LineWeight[i] = i + 1;
    for (int i = 0; i < kLineStyleCount; ++i) copyCut(g.LineStyle[i], kLineStyleSize, kFactoryLineStyles[i]);
    g.Interface = 2;
    g.BrushSize = 20.0;
    g.CanvasAuto = 1;
}

int j_settingsRead(bool askForName, bool report) {
    std::string name;
    if (!settingsName(askForName, false, &name)) return kReported;
    WString found, wideName(name.c_str());
    if (name.empty() || mdlFile_find(&found, wideName.c_str(), nullptr, nullptr) != 0) {
        if (report) j_msgBox(MSGBOX_OK, formatText("Settings file %s doesn't exist.", name.c_str()).c_str(), MSGBOX_ICON_CRITICAL);
        return kSettingsMissing;
    }
    std::FILE* f = std::fopen(name.c_str(), "r");
    t_globals g = s__globals;
    bool ok = f != nullptr;
    if (f) {
        char line[kLineSize];
        while (std::fgets(line, sizeof line, f)) {
            std::size_t n = std::strlen(line);
            if (n > 0 && line[n - 1] == '\n') {
                line[--n] = 0;
                if (n > 0 && line[n - 1] == '\r') line[--n] = 0;
            }
            applyLine(g, line);
        }
        ok = !std::ferror(f);  // e.g. a folder of that name
        std::fclose(f);
    }
    if (!ok) {
        if (report) j_msgBox(MSGBOX_OK, formatText("Unable to read settings file %s.", name.c_str()).c_str(), MSGBOX_ICON_CRITICAL);
        return kSettingsUnreadable;
    }
    s__globals = g;
    remember();
    if (askForName) copyCut(pc__settingsFile, sizeof pc__settingsFile, name.c_str());
    return 0;
}

int j_settingsStartupRead() {
    // What the record holds now (the factory defaults) is what the user has:
    // unless the file changes it, the unload has nothing to ask about, even
    // when the file cannot be read or written.
    remember();
    int rc = j_settingsRead(false, false);
    if (rc == kSettingsMissing) {
        j_settingsWrite(false, false);
    } else if (rc == kSettingsUnreadable) {
        // Never replaced: the user's file may only be unreadable for now.
        j_msgBox(MSGBOX_OK,
                 formatText("Unable to read settings file %s.\nPelMender uses its factory settings for now.",
                            pc__settingsFile)
                     .c_str(),
                 MSGBOX_ICON_CRITICAL);
    }
    return rc;
}

int j_settingsWrite(bool saveAs, bool report) {
    std::string name;
    if (!settingsName(saveAs, true, &name)) return kReported;
    if (name.empty() || !writeWhole(name, settingsText(s__globals))) {
        if (report) j_msgBox(MSGBOX_OK, formatText("Unable to write settings file %s.", name.c_str()).c_str(), MSGBOX_ICON_CRITICAL);
        return kReported;
    }
    remember();
    if (saveAs) copyCut(pc__settingsFile, sizeof pc__settingsFile, name.c_str());
    return 0;
}

extern "C" bool b_settingsChanged() {
    t_globals& g = s__globals;
    t_globals& s = s__saved;
    for (int i = 0; i < kLineWeightCount; ++i)
        if (g.LineWeight[i] != s.LineWeight[i]) return true;
    for (int i = 0; i < kLineStyleCount; ++i)
        if (std::strlen(g.LineStyle[i]) != std::strlen(s.LineStyle[i]) || !sameIgnoringCase(g.LineStyle[i], s.LineStyle[i]))
            return true;
    if (g.SaveOnUnload != s.SaveOnUnload) return true;
    for (const SettingsKey& k : kKeys) {
        if (!k.compared) continue;
        switch (k.kind) {
        case KeyKind::Integer:
            if (intField(g, k) != intField(s, k)) return true;
            break;
        case KeyKind::Text:
            if (!sameIgnoringCase(textField(g, k), textField(s, k))) return true;
            break;
        case KeyKind::Rgb:
            if (std::memcmp(g.CanvasColor, s.CanvasColor, sizeof g.CanvasColor) != 0) return true;
            break;
        }
    }
    return false;
}

const char* pc_settingsPick(bool save) {
    WString device, directory, chosen;
    WString current(pc__settingsFile);
    mdlFile_parseName(current.c_str(), &device, &directory, nullptr, nullptr);
    WString folder(device + directory);
    WString last(pc__lastPick);
    int rc = save ? mdlDialog_fileCreate(&chosen, last.c_str(), u"*.ini", folder.c_str(), u"Save Settings As")
                  : mdlDialog_fileOpen(&chosen, last.c_str(), u"*.ini", folder.c_str(), u"Select *.ini File");
    if (rc != 0) return nullptr;
    std::string name = chosen.GetUtf8();
    if (name.empty()) return nullptr;
    if (name.size() >= sizeof pc__lastPick) {
        j_msgBox(MSGBOX_OK,
                 formatText("The settings file name is too long (%d characters; at most %d):\n%s",
                            static_cast<int>(name.size()), static_cast<int>(sizeof pc__lastPick) - 1, name.c_str())
                     .c_str(),
                 MSGBOX_ICON_CRITICAL);
        return nullptr;
    }
    copyCut(pc__lastPick, sizeof pc__lastPick, name.c_str());
    return pc__lastPick;
}

extern "C" char* pc_dateTextOf(char* text, const std::tm* t) {
    static const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    constexpr std::size_t kSize = 64;
    int wday = t->tm_wday >= 0 && t->tm_wday < 7 ? t->tm_wday : 0;
    int mon = t->tm_mon >= 0 && t->tm_mon < 12 ? t->tm_mon : 0;
    std::string head = formatText("%s, %d ", kWeekdays[wday], t->tm_mday) + kMonths[mon];
    int year = t->tm_year + 1900, hour = t->tm_hour;
    std::string out;
    if (hour == 0)
        out = formatText("%s %d  12:%02d am", head.c_str(), year, t->tm_min);
    else if (hour < 12)
        out = formatText("%s %d  %d:%02d am", head.c_str(), year, hour, t->tm_min);
    else if (hour == 12)
        out = formatText("%s %d  12:%02d pm", head.c_str(), year, t->tm_min);
    else
        out = formatText("%s %d  %d:%02d pm", head.c_str(), year, hour - 12, t->tm_min);
    copyCut(text, kSize, out.c_str());
    return text;
}

extern "C" char* pc_dateText(char* text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return pc_dateTextOf(text, &local);
}

// ------------------------------------------------------------------ commands

void v_cmdSettingsLoad(WCharCP) {
    if (j_settingsRead(true, true) == 0) v_settingsDialogRefresh(true);
}

void v_cmdSettingsSave(WCharCP) {
    v_settingsDialogCommitEdit();
    if (j_settingsWrite(false, true) == 0) v_settingsDialogRefresh(false);
}

void v_cmdSettingsSaveAs(WCharCP) {
    if (j_settingsWrite(true, true) == 0) v_settingsDialogRefresh(false);
}

void v_cmdSettingsDefaults(WCharCP) {
    int answer = j_msgBox(MSGBOX_OKCANCEL,
                          "Are you sure you want to reload the factory defaults?\n\nNote: This will clear all of your "
                          "changes to the options.",
                          MSGBOX_ICON_WARNING);
    if (answer == ACTIONBUTTON_CANCEL) return;
    v_settingsFactoryDefaults();
    v_settingsDialogRefresh(true);
    mdlState_startDefaultCommand();
}
