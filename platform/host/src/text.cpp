// Wide and narrow text of the host (UTF-16 and UTF-8).
#include "session.h"

#include <cctype>

#define NOGDI  // GDI's Polygon would meet the host's own
#include <windows.h>

namespace hostsim {

// UTF-8 and UTF-16 through the Windows layer's conversions (code page UTF-8).
std::u16string widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
    // The host's UTF-16 is char16_t; Windows' WCHAR is wchar_t there, of the same size.
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), reinterpret_cast<LPWSTR>(out.data()), n);
    return out;
}

std::string narrow(const std::u16string& w) {
    if (w.empty()) return {};
    const LPCWSTR wide = reinterpret_cast<LPCWSTR>(w.data());
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace hostsim

namespace Bentley {

WString::WString(const char* narrow) : std::u16string(hostsim::widen(narrow ? narrow : "")) {}
std::string WString::GetUtf8() const { return hostsim::narrow(*this); }
void WString::AssignA(const char* narrow) { assign(hostsim::widen(narrow ? narrow : "")); }
AString::AString(WCharCP wide) : std::string(hostsim::narrow(wide ? std::u16string(wide) : u"")) {}

}  // namespace Bentley

std::string narrowOf(WCharCP text) { return text ? hostsim::narrow(text) : std::string(); }
std::u16string wideOf(const std::string& text) { return hostsim::widen(text); }

std::string toLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string normalizePath(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}
