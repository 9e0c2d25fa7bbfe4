/*
 * dotpurge from C: build a 1-bit bitmap in movable global memory, remove its
 * specks, look at the result, and see two errors.
 *
 *   cc -std=c99 despeckle_example.c $(pkg-config --cflags --libs dotpurge)
 *
 * Exits 0 when every check holds, 1 (with a line saying which) otherwise.
 */
#include <dotpurge.h>
#include <winmem.h>

#include <stdio.h>
#include <string.h>

/* The page: '#' is ink. Two lone specks, a 2x2 blot and a line. */
static const char* const kPage[] = {
    "#...............",
    "................",
    "...##...........",
    "...##......#....",
    "................",
    "..############..",
    "................",
    "...............#",
};
enum { kWidth = 16, kHeight = 8, kStride = 4 /* 16 bits padded to 4 bytes */ };
enum { kHeader = 40, kColours = 2 * 4, kPixels = kStride * kHeight };

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

static void put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v; p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16); p[3] = (unsigned char)(v >> 24);
}

/* A packed 1-bit bitmap of kPage: BITMAPINFOHEADER, colour table (black,
   white), rows bottom row first. Pixel value 0 is black, the ink. */
static HGLOBAL make_bitmap(void) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kHeader + kColours + kPixels);
    unsigned char* p;
    int x, y;
    if (block == NULL) return NULL;
    p = (unsigned char*)GlobalLock(block);
    put32(p + 0, kHeader);            /* biSize */
    put32(p + 4, kWidth);             /* biWidth */
    put32(p + 8, kHeight);            /* biHeight: positive, bottom-up */
    p[12] = 1;                        /* biPlanes */
    p[14] = 1;                        /* biBitCount */
    put32(p + 24, 11811);             /* biXPelsPerMeter: 300 dpi */
    put32(p + 28, 11811);             /* biYPelsPerMeter */
    put32(p + kHeader + 4, 0x00FFFFFF); /* entry 0 black, entry 1 white */
    for (y = 0; y < kHeight; ++y) {
        unsigned char* row = p + kHeader + kColours + (kHeight - 1 - y) * kStride;
        for (x = 0; x < kWidth; ++x)
            if (kPage[y][x] != '#') row[x / 8] |= (unsigned char)(0x80 >> (x % 8));
    }
    GlobalUnlock(block);
    return block;
}

/* The page as it is in the block now, in the picture's form. */
static void read_page(HGLOBAL block, char page[kHeight][kWidth + 1]) {
    const unsigned char* p = (const unsigned char*)GlobalLock(block);
    int x, y;
    for (y = 0; y < kHeight; ++y) {
        const unsigned char* row = p + kHeader + kColours + (kHeight - 1 - y) * kStride;
        for (x = 0; x < kWidth; ++x) page[y][x] = (row[x / 8] & (0x80 >> (x % 8))) ? '.' : '#';
        page[y][kWidth] = '\0';
    }
    GlobalUnlock(block);
}

int main(void) {
    static const char* const kCleaned[] = {
        "................", "................", "...##...........", "...##...........",
        "................", "..############..", "................", "................",
    };
    char page[kHeight][kWidth + 1];
    DOTPURGE_SESSION* session = DESPECKLE_Init("example", "");
    HGLOBAL bitmap = make_bitmap();
    int64_t removed;
    int y;

    check(session != NULL, "DESPECKLE_Init gives a session");
    check(bitmap != NULL, "GlobalAlloc gives a block");

    /* Specks up to 1 x 1 pixel: the three lone pixels go, the blot stays. */
    removed = DESPECKLE_RemovePoints(session, bitmap, 1, 1);
    check(removed == 3, "three specks removed");
    read_page(bitmap, page);
    for (y = 0; y < kHeight; ++y) check(strcmp(page[y], kCleaned[y]) == 0, kCleaned[y]);
    check((GlobalFlags(bitmap) & GMEM_LOCKCOUNT) == 0, "the library leaves the block unlocked");
    check(GlobalSize(bitmap) == kHeader + kColours + kPixels, "the block keeps its size");

    /* Errors come back as negative codes; the pixels stay as they were. */
    check(DESPECKLE_RemoveGrayNoise(session, bitmap, 1) == DOTPURGE_E_NEED_8BIT,
          "gray noise removal refuses a 1-bit bitmap");
    check(strcmp(DotpurgeErrorText(DOTPURGE_E_NEED_8BIT), "This operation requires 8 bit per pixel bitmap !") == 0,
          "the error's text");
    check(DESPECKLE_RemovePoints(session, NULL, 1, 1) == DOTPURGE_E_BAD_BITMAP, "a null handle is refused");

    /* A freed block is no block: the library says so, the system says why. */
    check(GlobalFree(bitmap) == NULL, "GlobalFree frees the block");
    check(DESPECKLE_RemovePoints(session, bitmap, 1, 1) == DOTPURGE_E_SYSTEM && GetLastError() == ERROR_INVALID_HANDLE,
          "a freed block is refused: the system says the handle is invalid");
    check(GlobalLock(bitmap) == NULL && GetLastError() == ERROR_INVALID_HANDLE,
          "a freed handle does not lock");

    DESPECKLE_Done(session);
    if (failures == 0) printf("C example: 3 specks removed, errors as documented\n");
    return failures == 0 ? 0 : 1;
}
