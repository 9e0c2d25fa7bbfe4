// Bad bitmaps: refused before a pixel is read or changed, the block left as
// it was (bytes, size, lock count) and still the caller's.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dibpicture.h"
#include "tiltfix.h"

namespace {

using namespace tiltfixtest;

// One refusal case: a name for messages, an edit applied to a copy of a valid header, and the code
// that both Detect and Correct must report.
struct Bad {
    const char* name;
    std::function<void(BITMAPINFOHEADER&)> edit;
    int code;
};

TEST(Bitmap, BadHeadersAreRefusedAndTheBlockLeftAlone) {
    // Each case changes one field; 16 and 2 bits give a bad depth, while 24 bits, accepted
    // elsewhere, is a bad bitmap here because the block is sized for 1-bit rows.
    const Bad cases[] = {
        {"header size 12", [](BITMAPINFOHEADER& h) { h.biSize = 12; }, TILTFIX_E_BAD_BITMAP},
        {"header larger than the block", [](BITMAPINFOHEADER& h) { h.biSize = 100000; }, TILTFIX_E_BAD_BITMAP},
        {"run-length compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }, TILTFIX_E_BAD_BITMAP},
        {"top-down rows", [](BITMAPINFOHEADER& h) { h.biHeight = -h.biHeight; }, TILTFIX_E_BAD_BITMAP},
        {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -5; }, TILTFIX_E_BAD_BITMAP},
        {"16 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 16; }, TILTFIX_E_BAD_DEPTH},
        {"2 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 2; }, TILTFIX_E_BAD_DEPTH},
        {"taller than the block", [](BITMAPINFOHEADER& h) { h.biHeight *= 2; }, TILTFIX_E_BAD_BITMAP},
        {"wider than the block", [](BITMAPINFOHEADER& h) { h.biWidth = 0x7FFFFFFF; }, TILTFIX_E_BAD_BITMAP},
        {"24 bits in a 1-bit block", [](BITMAPINFOHEADER& h) { h.biBitCount = 24; }, TILTFIX_E_BAD_BITMAP},
    };
    for (const Bad& c : cases) {
        Picture p(Layout(64, 40, 1));
        // A diagonal of ink gives any wrongful write some pixels to change.
        for (int x = 0; x < 64; ++x) p.set(x, x % 40, 1);
        // The header is copied out, edited and written back, then unlocked, so the lock count is
        // zero again before the snapshot below.
        auto* base = static_cast<BYTE*>(GlobalLock(p.handle()));
        BITMAPINFOHEADER h;
        std::memcpy(&h, base, sizeof h);
        c.edit(h);
        std::memcpy(base, &h, sizeof h);
        GlobalUnlock(p.handle());
        // The snapshot is taken after the edit, so the comparison below checks that the refused
        // block comes back untouched.
        const std::vector<BYTE> before = p.bytes();
        const SIZE_T size = GlobalSize(p.handle());

        TILTFIX_SESSION* session = DESKEW_Init("a", "b");
        // A refused Detect returns 0.0 and leaves the code in LastError, while Correct returns the
        // code itself.
        EXPECT_EQ(DESKEW_Detect(session, p.handle(), 10, 0.1, -1, 0), 0.0) << c.name;
        EXPECT_EQ(DESKEW_LastError(session), c.code) << c.name;
        EXPECT_EQ(DESKEW_Correct(session, p.handle(), 3.0, 0, 0, 0), c.code) << c.name;
        EXPECT_EQ(DESKEW_LastError(session), c.code) << c.name;
        DESKEW_Done(session);

        EXPECT_EQ(p.bytes(), before) << c.name;
        EXPECT_EQ(GlobalSize(p.handle()), size) << c.name;
        EXPECT_EQ(lockCount(p.handle()), 0u) << c.name;
    }
}

TEST(Bitmap, NullAndTinyBlocksAreRefused) {
    // A null session is accepted; a 20-byte block is too small for the 40-byte header.
    EXPECT_EQ(DESKEW_Correct(nullptr, nullptr, 1.0, 0, 0, 0), TILTFIX_E_BAD_BITMAP);
    EXPECT_EQ(DESKEW_Detect(nullptr, nullptr, 10, 0.1, -1, 0), 0.0);
    HGLOBAL tiny = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 20);
    EXPECT_EQ(DESKEW_Correct(nullptr, tiny, 1.0, 0, 0, 0), TILTFIX_E_BAD_BITMAP);
    EXPECT_EQ(lockCount(tiny), 0u);
    // GlobalFree returning null means the block was freed, and so was not left locked or held
    // elsewhere.
    EXPECT_EQ(GlobalFree(tiny), nullptr);
}

// The caller's own lock stays: the library adds one and takes it off again.
TEST(Bitmap, CallersLockIsKept) {
    // The caller holds one lock throughout, and the count is still one after both calls, so every
    // lock the library took was matched by an unlock.
    Picture p(Layout(64, 40, 8));
    ASSERT_NE(GlobalLock(p.handle()), nullptr);
    TILTFIX_SESSION* session = DESKEW_Init("a", "b");
    DESKEW_Detect(session, p.handle(), 10, 0.1, -1, 0);
    EXPECT_EQ(DESKEW_LastError(session), TILTFIX_OK);
    EXPECT_EQ(DESKEW_Correct(session, p.handle(), 2.0, 0, 0, 0), TILTFIX_OK);
    DESKEW_Done(session);
    EXPECT_EQ(lockCount(p.handle()), 1u);
    GlobalUnlock(p.handle());
}

// A header longer than 40 bytes is read past, never rewritten.
TEST(Bitmap, LongHeaderIsKept) {
    constexpr DWORD kV5 = 124;
    Layout layout(64, 40, 1);
    // The block holds a 124-byte header, a two-colour table of 8 bytes and 40 rows of 1-bit
    // pixels.
    const size_t size = kV5 + 8 + layout.stride() * 40;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    BITMAPINFOHEADER header{};
    header.biSize = kV5;
    header.biWidth = 64;
    header.biHeight = 40;
    header.biPlanes = 1;
    header.biBitCount = 1;
    std::memcpy(p, &header, sizeof header);
    // The header's bytes past the first 40 get a recognisable filler, so any rewrite of them would
    // show.
    std::memset(p + 40, 0x5A, kV5 - 40);
    const RGBQUAD table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    std::memcpy(p + kV5, table, 8);
    for (int i = 0; i < 64; ++i) {  // a level line on row 20 (from the top)
        // Rows are stored bottom-up, so row 20 from the top is stored at 40 - 1 - 20 = 19.
        BYTE* row = p + kV5 + 8 + size_t(40 - 1 - 20) * layout.stride();
        row[i / 8] = 0xFF;
    }
    std::vector<BYTE> header0(p, p + kV5 + 8);
    GlobalUnlock(h);
    EXPECT_EQ(DESKEW_Correct(nullptr, h, 5.0, 0, 0, TILTFIX_ORIGIN_CENTRE), TILTFIX_OK);
    p = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(std::vector<BYTE>(p, p + kV5 + 8), header0);
    int inked = 0;
    // 64 bits were set, and a 5-degree turn about the centre moves the line but keeps its ink to
    // within 3 pixels.
    for (size_t i = kV5 + 8; i < size; ++i) inked += __builtin_popcount(p[i]);
    EXPECT_NEAR(inked, 64, 3);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalSize(h), size);
    GlobalFree(h);
}

}  // namespace
