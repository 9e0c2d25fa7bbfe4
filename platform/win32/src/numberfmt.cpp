// GetLocaleInfoA and GetNumberFormatA over the process locale.
#include <windows.h>

#include <clocale>
#include <climits>
#include <cstring>
#include <string>

namespace {

// What a locale says about numbers.
struct NumberLocale {
    // The defaults are the invariant locale's. leadingZero and negativeOrder keep these values for
    // every locale, because no lconv field is read for them.
    std::string decimal = ".";
    std::string thousand = ",";
    std::string grouping = "3;0";  // Windows form: sizes separated by ';', ending in ";0" when the last repeats
    unsigned digits = 2;
    unsigned leadingZero = 1;
    unsigned negativeOrder = 1;
};

// Windows' fraction digits when the locale states none (the invariant locale's).
constexpr unsigned kDefaultDigits = 2;

// For 0, LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT this reads the C library's current locale.
// LOCALE_INVARIANT keeps the defaults, and any other LCID fails.
bool numberLocale(LCID locale, NumberLocale* out) {
    *out = NumberLocale{};
    if (locale == LOCALE_INVARIANT) return true;
    if (locale != 0 && locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT) return false;
    const std::lconv* conv = std::localeconv();
    out->decimal = conv->decimal_point && *conv->decimal_point ? conv->decimal_point : ".";
    // A null separator becomes empty, so grouped digits are then joined with nothing between them.
    out->thousand = conv->thousands_sep ? conv->thousands_sep : "";
    // POSIX grouping: sizes as chars; the last repeats unless CHAR_MAX ends it.
    std::string grouping;
    const char* g = conv->grouping ? conv->grouping : "";
    bool repeats = true;
    // POSIX grouping {3} becomes "3;0" and {3,2} becomes "3;2;0". {3, CHAR_MAX} becomes "3", since
    // that last group does not repeat. No sizes at all gives "0".
    for (; *g; ++g) {
        if (*g == CHAR_MAX) {
            repeats = false;
            break;
        }
        if (!grouping.empty()) grouping += ';';
        grouping += std::to_string(static_cast<int>(*g));
    }
    if (grouping.empty())
        grouping = "0";
    else if (repeats)
        grouping += ";0";
    out->grouping = grouping;
    // frac_digits is CHAR_MAX when the locale leaves it unset, as the C locale does.
    out->digits = conv->frac_digits == CHAR_MAX ? kDefaultDigits : static_cast<unsigned>(conv->frac_digits);
    return true;
}

// The NUMBERFMT grouping value of a Windows grouping text ("3;0" -> 3, "3;2;0" -> 32, "3" -> 30).
UINT groupingValue(const std::string& text) {
    UINT value = 0;
    // All digits are read as one decimal number. A trailing ";0" divides it by 10 to drop that
    // zero; without one, the value is multiplied by 10 to add the no-repeat marker. "0" has no
    // ";0" and stays 0.
    bool endsInZero = text.size() >= 2 && text.compare(text.size() - 2, 2, ";0") == 0;
    for (char c : text)
        if (c >= '0' && c <= '9') value = value * 10 + static_cast<UINT>(c - '0');
    if (endsInZero) value /= 10;
    else if (value != 0) value *= 10;  // a last group that does not repeat
    return value;
}

int answer(const std::string& text, LPSTR out, int size) {
    int needed = static_cast<int>(text.size()) + 1;
    // A size of 0 is a query: it returns the length needed, terminator included, and writes
    // nothing.
    if (size == 0) return needed;
    if (!out || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text.c_str(), static_cast<std::size_t>(needed));
    return needed;
}

// Inserts separators into the integer digits by the NUMBERFMT grouping value.
std::string groupDigits(const std::string& digits, UINT grouping, const std::string& separator) {
    // Group sizes from the right: the value's digits left to right; a final 0
    // digit in the value means the last size does not repeat.
    std::string sizes = std::to_string(grouping);
    bool repeatLast = true;
    // Grouping 32 on "1234567" takes 3, then 2, then repeats 2, giving "12,34,567". Grouping 30
    // drops its 0 and stops after the first group, giving "1234,567". Grouping 3 gives
    // "1,234,567".
    if (sizes.size() > 1 && sizes.back() == '0') {
        sizes.pop_back();
        repeatLast = false;
    }
    if (grouping == 0) return digits;
    std::string out;
    std::size_t end = digits.size();
    std::size_t index = 0;
    std::string groups;
    while (end > 0) {
        unsigned size = index < sizes.size() ? static_cast<unsigned>(sizes[index] - '0')
                                             : (repeatLast ? static_cast<unsigned>(sizes.back() - '0') : 0);
        // A zero size ends grouping, and so does a group that would take all the remaining digits,
        // so no separator lands before the first digit.
        if (size == 0 || size >= end) {
            out.insert(0, digits.substr(0, end));
            break;
        }
        out.insert(0, separator + digits.substr(end - size, size));
        end -= size;
        ++index;
    }
    return out;
}

}  // namespace

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) {
    NumberLocale info;
    if (size < 0 || !numberLocale(locale, &info)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // LOCALE_NOUSEROVERRIDE is masked out, so it is accepted but changes nothing.
    switch (type & ~static_cast<LCTYPE>(LOCALE_NOUSEROVERRIDE)) {
        case LOCALE_SDECIMAL: return answer(info.decimal, data, size);
        case LOCALE_STHOUSAND: return answer(info.thousand, data, size);
        case LOCALE_SGROUPING: return answer(info.grouping, data, size);
        case LOCALE_IDIGITS: return answer(std::to_string(info.digits), data, size);
        case LOCALE_ILZERO: return answer(std::to_string(info.leadingZero), data, size);
        case LOCALE_INEGNUMBER: return answer(std::to_string(info.negativeOrder), data, size);
        default: SetLastError(ERROR_INVALID_FLAGS); return 0;
    }
}

int GetNumberFormatA(LCID locale, DWORD flags, LPCSTR value, const NUMBERFMTA* format, LPSTR number, int size) {
    NumberLocale info;
    // An explicit format may not come with nonzero flags. A null separator in the format becomes
    // an empty string below.
    if (!value || size < 0 || (format && flags != 0) || !numberLocale(locale, &info)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT digits = format ? format->NumDigits : info.digits;
    UINT leadingZero = format ? format->LeadingZero : info.leadingZero;
    UINT grouping = format ? format->Grouping : groupingValue(info.grouping);
    std::string decimal = format ? (format->lpDecimalSep ? format->lpDecimalSep : "") : info.decimal;
    std::string thousand = format ? (format->lpThousandSep ? format->lpThousandSep : "") : info.thousand;
    UINT negativeOrder = format ? format->NegativeOrder : info.negativeOrder;
    // negativeOrder 0 to 4 matches the cases of the sign switch below.
    if (negativeOrder > 4 || digits > 9) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }

    // Parse: optional minus, digits, optional '.' and digits, nothing else.
    const char* p = value;
    bool negative = *p == '-';
    if (negative) ++p;
    std::string whole, fraction;
    while (*p >= '0' && *p <= '9') whole += *p++;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') fraction += *p++;
    }
    // Input such as "+1", " 1" or "1e3" is rejected. "5." and ".5" are accepted; a lone "." is
    // not.
    if (*p != '\0' || (whole.empty() && fraction.empty())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }

    // Round half away from zero to `digits` fraction digits.
    bool roundUp = fraction.size() > digits && fraction[digits] >= '5';
    // The rounding digit is read before the fraction is cut or zero-padded. On a carry, whole and
    // fraction are joined so the carry runs across the point. For example, "9.995" at 2 digits
    // becomes "999", then "1000", and splits back into "10" and "00".
    fraction.resize(digits, '0');
    if (roundUp) {
        std::string all = whole + fraction;
        int i = static_cast<int>(all.size()) - 1;
        for (; i >= 0; --i) {
            if (all[static_cast<std::size_t>(i)] == '9') {
                all[static_cast<std::size_t>(i)] = '0';
            } else {
                ++all[static_cast<std::size_t>(i)];
                break;
            }
        }
        if (i < 0) all.insert(0, "1");
        whole = all.substr(0, all.size() - digits);
        fraction = all.substr(all.size() - digits);
    }
    std::size_t nonZero = whole.find_first_not_of('0');
    whole = nonZero == std::string::npos ? "" : whole.substr(nonZero);
    // Leading zeros are stripped. A negative that rounds to zero, such as "-0.001" at 2 digits,
    // loses its sign and prints "0.00".
    if (negative && whole.empty() && fraction.find_first_not_of('0') == std::string::npos) negative = false;

    // An empty integer part prints "0" unless LeadingZero is 0 and there are fraction digits, so
    // "0.5" with LeadingZero 0 gives ".50".
    std::string text = whole.empty() ? (leadingZero || digits == 0 ? "0" : "") : groupDigits(whole, grouping, thousand);
    if (digits > 0) text += decimal + fraction;
    if (negative) {
        // -1234.5 with grouping 3 and 2 digits gives "-1,234.50" in order 1 and "(1,234.50)" in
        // order 0.
        switch (negativeOrder) {
            case 0: text = "(" + text + ")"; break;
            case 1: text = "-" + text; break;
            case 2: text = "- " + text; break;
            case 3: text += "-"; break;
            default: text += " -"; break;
        }
    }
    return answer(text, number, size);
}
