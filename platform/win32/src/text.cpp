// Code page conversions: Windows-1252 as the system code page, and UTF-8.
#include <windows.h>

#include <string>

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 where the code page leaves the byte unassigned.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up map to the same code point; only 0x80..0x9F go through the
// table.
char16_t cp1252ToUnicode(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) {
        const char16_t u = kCp1252High[c - 0x80];
        return u ? u : static_cast<char16_t>(c);  // unassigned bytes map through, as Windows does
    }
    return c;
}

// This reverses cp1252ToUnicode: the identity ranges first, then a search of the table, where an
// unassigned slot matches the code point equal to its own byte so pass-through bytes round-trip.
// It returns false when no byte fits, and the caller substitutes the default character.
bool unicodeToCp1252(char16_t u, char& out) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        out = static_cast<char>(u);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == u || (kCp1252High[i] == 0 && u == 0x80 + i)) {
            out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::u16string decodeUtf8(const unsigned char* s, std::size_t n) {
    std::u16string out;
    // The lead byte's high bits choose a 1 to 4 byte sequence, and each following byte adds its
    // low 6 bits, so C3 A9 gives 0xE9. A byte that starts no sequence, or whose sequence would run
    // past n, gives U+FFFD and consumes only that byte.
    for (std::size_t i = 0; i < n;) {
        unsigned c = s[i];
        unsigned cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < n) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F), len = 2;
        } else if ((c >> 4) == 14 && i + 2 < n) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), len = 3;
        } else if ((c >> 3) == 30 && i + 3 < n) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                 (s[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        // Code points beyond 0xFFFF are split into a surrogate pair: 0x1F600 becomes D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string encodeUtf8(const char16_t* s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned cp = s[i];
        // A high surrogate followed by a low one is combined into one code point before encoding,
        // so D83D DE00 gives 0x1F600 and four bytes. A surrogate without its partner is encoded
        // alone as three bytes.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool knownCodePage(UINT cp) {
    // Every accepted page other than CP_UTF8 is converted as Windows-1252.
    return cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP || cp == 1252 || cp == CP_UTF8;
}

// Copies `result` out as Windows does; returns the count or 0 with the last error.
template <typename Char>
int deliver(const std::basic_string<Char>& result, Char* destination, int capacity) {
    // No terminator is added here. One is counted only when the caller passed -1 and it was
    // converted with the input. A capacity of 0 returns the count without writing anything.
    const int needed = static_cast<int>(result.size());
    if (capacity == 0) return needed;
    if (destination == nullptr || capacity < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < needed; ++i) destination[i] = result[static_cast<std::size_t>(i)];
    return needed;
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0 || !knownCodePage(CodePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    // A length of -1 means NUL-terminated input. The terminator is converted too and counted in
    // the result.
    std::size_t n = cbMultiByte < 0 ? std::char_traits<char>::length(lpMultiByteStr) + 1
                                    : static_cast<std::size_t>(cbMultiByte);
    std::u16string wide;
    if (CodePage == CP_UTF8) {
        wide = decodeUtf8(bytes, n);
    } else {
        wide.reserve(n);
        // Windows-1252 maps one byte to one unit, so the output has exactly n units.
        for (std::size_t i = 0; i < n; ++i) wide.push_back(cp1252ToUnicode(bytes[i]));
    }
    return deliver(wide, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    if (lpWideCharStr == nullptr || cchWideChar == 0 || cbMultiByte < 0 || !knownCodePage(CodePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t n = cchWideChar < 0 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1
                                    : static_cast<std::size_t>(cchWideChar);
    std::string narrow;
    bool usedDefault = false;
    if (CodePage == CP_UTF8) {
        narrow = encodeUtf8(lpWideCharStr, n);
    } else {
        // Without lpDefaultChar, any character with no Windows-1252 byte becomes '?'.
        const char fallback = lpDefaultChar ? *lpDefaultChar : '?';
        for (std::size_t i = 0; i < n; ++i) {
            char c;
            if (!unicodeToCp1252(lpWideCharStr[i], c)) {
                c = fallback;
                usedDefault = true;
            }
            narrow.push_back(c);
        }
    }
    // The UTF-8 path never sets usedDefault, so it always reports FALSE here.
    if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    return deliver(narrow, lpMultiByteStr, cbMultiByte);
}
