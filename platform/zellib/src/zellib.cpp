// The utility library: settings file name, manual and file opening through
// the host's launcher, the about box, and date texts.
#include <zellib/zellib.h>

#include <host/launcher.h>
#include <host/system.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// Sizes of the two output buffers promised by the header; copyOut never writes more than size
// minus one characters into them.
constexpr std::size_t kSettingsNameSize = 256;
constexpr std::size_t kCompanionNameSize = 320;

const char* const kMonthShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekday[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The per-user folder for configuration files, or empty.
std::string configFolder() {
#ifdef _WIN32
    const char* appData = std::getenv("APPDATA");
    return appData && *appData ? appData : "";
#else
    // Relative values are ignored, as the XDG base directory rules say.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    // Without an absolute HOME, the current user's password database entry supplies the home
    // folder; if that also fails or is relative, the result is empty.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    return home && home[0] == '/' ? std::string(home) + "/.config" : "";
#endif
}

// Writes the text only when it fits with its terminator; otherwise out becomes empty rather than
// truncated. With size 256, a 255-character path is kept and a 256-character one gives an empty
// string.
void copyOut(char* out, std::size_t size, const std::string& text) {
    if (text.size() >= size) {
        out[0] = 0;
        return;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
}

std::string textOf(const char* s) { return s ? s : ""; }

// Days since 1970-01-01 of a Gregorian date (H. Hinnant's civil calendar algorithm).
long daysFromCivil(long y, long m, long d) {
    // Shifts the year to start in March so the leap day falls last. Worked for 1970-01-01: y
    // becomes 1969, era 4, yoe 369, doy (153*10+2)/5 = 306, doe 135080, and 4*146097 + 135080 -
    // 719468 gives 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round toward minus infinity, so year -1 falls in era -1
    // rather than 0.
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil. For z = 0: z becomes 719468, era 4, doe 135080, yoe 369, doy 306, mp
// 10, so day 1, month 1 and year 1969 + 1 = 1970.
void civilFromDays(long z, int* year, int* month, int* day) {
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(y + (*month <= 2));
}

// daysFromCivil(1, 1, 1) is -719162, so this is -719163: day number 1 is 0001-01-01 and day number
// 719163 is 1970-01-01.
const long kDayOneOffset = daysFromCivil(1, 1, 1) - 1;  // day number = epoch days - this

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

void v_settingDllIniFileName(char* settingsName, char* companionName, int* reserved, int* companionUpdate,
                             const char* appName, const char* /*appFolder*/) {
    if (reserved) *reserved = 0;
    if (companionUpdate) *companionUpdate = 0;
    std::string app = textOf(appName);
    std::string base = configFolder();
    std::string settings, companion;
    if (!base.empty() && !app.empty()) {
        namespace fs = std::filesystem;
        fs::path dir = fs::path(base) / app;
        std::error_code ec;
        // The error_code overload does not throw; a failed folder creation is ignored and the path
        // is still returned.
        fs::create_directories(dir, ec);
        settings = (dir / (app + ".ini")).string();
        companion = (dir / (app + ".dat")).string();
    }
    // Null output pointers are skipped; without a folder or an app name both names are written
    // empty.
    if (settingsName) copyOut(settingsName, kSettingsNameSize, settings);
    if (companionName) copyOut(companionName, kCompanionNameSize, companion);
}

bool b_settingDllUpdateSettingsDatFile(const char* settingsName, const char* companionName) {
    // Empty or null names fail without touching any file. mdlFile_copy takes the destination
    // first, so the companion is overwritten by the settings file.
    if (!settingsName || !*settingsName || !companionName || !*companionName) return false;
    WString destination(companionName), source(settingsName);
    return mdlFile_copy(destination.c_str(), source.c_str()) == 0;
}

int j_pdfHelp_displayNamedDest(const char* pdfPath, const char* destination) {
    WString file(textOf(pdfPath).c_str()), dest(textOf(destination).c_str());
    return mdlSystem_openDocument(file.c_str(), dest.c_str());
}

int j_OSOpenFile(const char* path) {
    WString file(textOf(path).c_str());
    return mdlSystem_openDocument(file.c_str(), nullptr);
}

int j_htmabout2(const char* productName, const char* appName, const char* version, const char* description,
                const char* htmlBody) {
    // The body as plain text: line breaks kept, other markup dropped.
    std::string body, html = textOf(htmlBody);
    // Each <...> is lowered to lower case and kept only as a newline when it reads br, br/ or br
    // /; an unclosed '<' ends the body there. Example: "a<b>b</b><BR>c" gives "ab", newline, "c".
    // Entities pass through unchanged.
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            std::size_t close = html.find('>', i);
            if (close == std::string::npos) break;
            std::string tag = html.substr(i + 1, close - i - 1);
            for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (tag == "br" || tag == "br/" || tag == "br /") body += '\n';
            i = close + 1;
        } else {
            body += html[i++];
        }
    }
    std::string text = "About " + textOf(productName) + "\n" + textOf(appName) + " " + textOf(version) + "\n" +
                       textOf(description) + "\n" + body;
    WString wide(text.c_str());
    return mdlDialog_openMessageBox(MSGBOX_OK, wide.c_str(), MSGBOX_ICON_INFORMATION);
}

int j_datenoParseDateString(const char* text, int* year, int* month, int* day) {
    if (!text) return -1;
    char name[4] = "";
    int d = 0, y = 0, used = 0;
    // %3s reads at most three characters into the four-byte name, and %n records where parsing
    // stopped, so anything after the year fails, even a trailing space. Whitespace directives
    // accept the padded day, as in "Dec  8 2026".
    if (std::sscanf(text, " %3s %d %d%n", name, &d, &y, &used) != 3 || text[used] != 0) return -1;
    int m = 0;
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(name, kMonthShort[i]) == 0) m = i + 1;
    // Rejects impossible dates: "Feb 29 2025" fails since 2025 is no leap year, while "Feb 29
    // 2024" passes. Outputs are written only after this check.
    if (m == 0 || y < 1 || y > 9999 || d < 1 || d > daysInMonth(y, m)) return -1;
    if (year) *year = y;
    if (month) *month = m;
    if (day) *day = d;
    return 0;
}

void v_datenoYMDToDate(int year, int month, int day, long* dayNumber) {
    // Example: 1970-01-01 gives 0 - (-719163) = 719163, and 0001-01-01 gives 1.
    if (dayNumber) *dayNumber = daysFromCivil(year, month, day) - kDayOneOffset;
}

char* pc_datenoDateToString(char* text, std::size_t size, long dayNumber, int style) {
    if (!text || size == 0) return text;
    long epochDays = dayNumber + kDayOneOffset;
    int y, m, d;
    civilFromDays(epochDays, &y, &m, &d);
    // The remainder is negative before 1970, so 7 is added ahead of the Thursday offset: epochDays
    // -1 gives (-1 + 7 + 4) % 7 = 3, Wednesday.
    int wday = static_cast<int>(((epochDays % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    switch (style) {
    case 0: std::snprintf(text, size, "%02d/%02d/%04d", m, d, y); break;
    case 1: std::snprintf(text, size, "%02d/%02d/%04d", d, m, y); break;
    case 3: std::snprintf(text, size, "%s %d, %d", kMonthShort[m - 1], d, y); break;
    case 4: std::snprintf(text, size, "%d %s %d", d, kMonthShort[m - 1], y); break;
    case 5: std::snprintf(text, size, "%s %d, %d", kMonthLong[m - 1], d, y); break;
    case 6: std::snprintf(text, size, "%s, %s %d, %d", kWeekday[wday], kMonthLong[m - 1], d, y); break;
    case 7: std::snprintf(text, size, "%d %s %d", d, kMonthLong[m - 1], y); break;
    default: std::snprintf(text, size, "%04d-%02d-%02d", y, m, d); break;
    }
    return text;
}
