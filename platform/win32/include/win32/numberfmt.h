// Locale information and number formatting (kernel32), answered from the
// process locale (LC_NUMERIC and LC_MONETARY as setlocale left them).
#pragma once

#include "types.h"

using LCID = DWORD;
using LCTYPE = DWORD;

#define LOCALE_INVARIANT 0x007f
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800

#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_SGROUPING 0x00000010
#define LOCALE_IDIGITS 0x00000011
#define LOCALE_ILZERO 0x00000012
#define LOCALE_INEGNUMBER 0x00001010

#define ERROR_INVALID_FLAGS 1004L

struct NUMBERFMTA {
    UINT NumDigits;      // digits after the decimal separator
    UINT LeadingZero;    // 1: "0.5", 0: ".5"
    UINT Grouping;       // 3: groups of three; 32: 3 then 2 (12,34,567)
    LPSTR lpDecimalSep;
    LPSTR lpThousandSep;
    UINT NegativeOrder;  // 0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -"
};

// Locale item `type` as text into `data` (`size` characters with the
// terminating zero; size 0 asks for the size needed). Returns the characters
// written including the zero, or 0 (ERROR_INSUFFICIENT_BUFFER,
// ERROR_INVALID_FLAGS for an unknown item, ERROR_INVALID_PARAMETER for an
// unknown locale).
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size);

// Formats a number text ("-1234.5": optional minus, digits, optional '.'
// and digits) with the locale's separators, grouping and fraction digits, or
// with `format` when given (flags must then be 0). Rounds half away from zero
// to the fraction digits. Returns the characters written including the zero,
// or 0 (ERROR_INVALID_PARAMETER for a malformed number, ERROR_INSUFFICIENT_BUFFER).
int GetNumberFormatA(LCID locale, DWORD flags, LPCSTR value, const NUMBERFMTA* format, LPSTR number, int size);
