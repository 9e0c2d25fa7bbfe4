// Locale number formatting, GDI bitmaps and the colour chooser of the Linux
// Windows layer.
#include <windows.h>
#include <win32sim.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

// Returns the formatted text, or the thread's last error code wrapped in angle brackets when
// GetNumberFormatA fails, so a failure can be compared as a string such as "<87>".
std::string format(const char* value, const NUMBERFMTA* fmt) {
    char out[64];
    int n = GetNumberFormatA(LOCALE_USER_DEFAULT, 0, value, fmt, out, sizeof out);
    return n > 0 ? std::string(out) : "<" + std::to_string(GetLastError()) + ">";
}

TEST(NumberFormat, ExplicitFormats) {
    char dec[] = ",", sep[] = ".";
    // Comma as the decimal point and dot as the thousands separator; each case below overwrites
    // the four numeric fields before formatting.
    NUMBERFMTA german{2, 1, 3, dec, sep, 1};
    struct Case {
        const char* value;
        UINT digits, leadingZero, grouping, negativeOrder;
        const char* expected;
    } cases[] = {
        {"1234567", 2, 1, 3, 1, "1.234.567,00"},   {"1234567.891", 1, 1, 3, 1, "1.234.567,9"},
        {"0.5", 0, 1, 3, 1, "1"},                   {"0.25", 2, 0, 3, 1, ",25"},
        {"-1234.5", 0, 1, 3, 0, "(1.235)"},        {"-12", 1, 1, 3, 3, "12,0-"},
        {"1234567", 0, 1, 32, 1, "12.34.567"},     {"1234567", 0, 1, 30, 1, "1234.567"},
        {"1234567", 0, 1, 0, 1, "1234567"},        {"999.999", 2, 1, 3, 1, "1.000,00"},
        {"-0.001", 2, 1, 3, 1, "0,00"},
    };
    for (const Case& c : cases) {
        german.NumDigits = c.digits;
        german.LeadingZero = c.leadingZero;
        german.Grouping = c.grouping;
        german.NegativeOrder = c.negativeOrder;
        EXPECT_EQ(format(c.value, &german), c.expected) << c.value;
    }
    // Every malformed number, including one with a leading space, is refused with
    // ERROR_INVALID_PARAMETER (87).
    for (const char* bad : {"", "12a", "1.2.3", "--1", " 1"})
        EXPECT_EQ(format(bad, &german), "<87>") << bad;
    char small[4];
    // "123456" with two digits is "123.456,00": ten characters plus the terminator, so four bytes
    // are too few.
    EXPECT_EQ(GetNumberFormatA(LOCALE_USER_DEFAULT, 0, "123456", &german, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A null buffer of size zero asks for the length, which includes the terminator: 11.
    EXPECT_EQ(GetNumberFormatA(LOCALE_USER_DEFAULT, 0, "123456", &german, nullptr, 0), 11) << "size asked for";
    EXPECT_EQ(GetNumberFormatA(LOCALE_USER_DEFAULT, 1, "1", &german, small, sizeof small), 0) << "flags with a format";
}

TEST(NumberFormat, ProcessLocaleAndInvariantLocale) {
    // In the C locale the user-default settings have no thousands separator and no grouping.
    std::setlocale(LC_ALL, "C");
    char text[16];
    struct Case {
        LCID locale;
        LCTYPE type;
        const char* expected;
    } cases[] = {
        {LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, "."}, {LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, ""},
        {LOCALE_USER_DEFAULT, LOCALE_SGROUPING, "0"}, {LOCALE_USER_DEFAULT, LOCALE_IDIGITS, "2"},
        {LOCALE_INVARIANT, LOCALE_STHOUSAND, ","},    {LOCALE_INVARIANT, LOCALE_SGROUPING, "3;0"},
    };
    for (const Case& c : cases) {
        ASSERT_GT(GetLocaleInfoA(c.locale, c.type, text, sizeof text), 0);
        EXPECT_STREQ(text, c.expected);
    }
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, 0x9999, text, sizeof text), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    // Only the user-default and invariant locales are answered; any other locale id fails.
    EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_IDIGITS, text, sizeof text), 0) << "only the default locales";
    EXPECT_EQ(format("1234567", nullptr), "1234567.00") << "the C locale does not group";
    char out[32];
    ASSERT_GT(GetNumberFormatA(LOCALE_INVARIANT, 0, "1234567", nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "1,234,567.00");
}

TEST(Gdi, MemoryContextsAndSections) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
    } info{{40, 9, -3, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    void* bits = nullptr;
    HBITMAP a = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(bits)[11], 0) << "zeroed rows of 4 bytes";
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(a, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidthBytes, 4);
    // GetObject reports the height as a positive number even for a top-down section.
    EXPECT_EQ(bm.bmHeight, 3);

    RGBQUAD table[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    EXPECT_EQ(SetDIBColorTable(dc, 0, 2, table), 0u) << "no section selected yet";
    HGDIOBJ stock = SelectObject(dc, a);
    ASSERT_NE(stock, nullptr);
    // Starting at index 1, only one of the five entries fits a two-colour table. That entry is
    // table[0].
    EXPECT_EQ(SetDIBColorTable(dc, 1, 5, table), 1u) << "a 1-bit table has two entries";
    RGBQUAD read[2];
    EXPECT_EQ(GetDIBColorTable(dc, 0, 2, read), 2u);
    // RGBQUAD is stored blue, green, red, so table[0]'s red value of 3 now sits at index 1.
    EXPECT_EQ(read[1].rgbRed, 3);

    HDC other = CreateCompatibleDC(dc);
    EXPECT_EQ(SelectObject(other, a), nullptr) << "a bitmap is in one context at a time";
    // The bitmap cannot be deleted while a context still has it selected; selecting the stock
    // object back releases it.
    EXPECT_FALSE(DeleteObject(a));
    EXPECT_EQ(SelectObject(dc, stock), a);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_FALSE(DeleteObject(a)) << "a stale handle";
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));

    info.h.biBitCount = 3;
    // A bit count of 3 is rejected, and the bits pointer is set back to null.
    EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    // Every bitmap and context created above has been freed.
    EXPECT_EQ(win32sim::liveGdiObjects(), 0u);
}

TEST(ChooseColor, AnswererDecides) {
    COLORREF custom[16] = {};
    CHOOSECOLORA cc{};
    cc.lStructSize = sizeof cc;
    cc.lpCustColors = custom;
    cc.rgbResult = RGB(1, 2, 3);
    cc.Flags = CC_RGBINIT;
    // The previous answerer is kept so it can be restored at the end of the test.
    auto previous = win32sim::setColorDialogAnswerer(nullptr);
    // With no answerer the dialog counts as cancelled, not failed, so the extended error stays 0.
    EXPECT_FALSE(ChooseColorA(&cc)) << "nobody answers: cancelled";
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    COLORREF seen = 99;
    win32sim::setColorDialogAnswerer([&](std::uint32_t initial, std::uint32_t* chosen) {
        seen = initial;
        *chosen = RGB(9, 8, 7);
        return true;
    });
    EXPECT_TRUE(ChooseColorA(&cc));
    EXPECT_EQ(seen, RGB(1, 2, 3));
    EXPECT_EQ(cc.rgbResult, RGB(9, 8, 7));
    cc.Flags = 0;
    EXPECT_TRUE(ChooseColorA(&cc));
    // The answerer overwrites `seen`, so this checks the start colour actually passed to it.
    EXPECT_EQ(seen, 0u) << "without CC_RGBINIT the dialog starts at black";
    cc.lpCustColors = nullptr;
    // A null custom-colour array fails before the answerer is asked.
    EXPECT_FALSE(ChooseColorA(&cc));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
    cc.lStructSize = 3;
    EXPECT_FALSE(ChooseColorA(&cc));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    win32sim::setColorDialogAnswerer(previous);
}

}  // namespace
