// TDIB: lifetime, header, row table and per-depth pixel access.
#include "dibunit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "errors.h"

namespace dotpurge {

namespace {

// 300 dpi times 39.37 gives 11811 pixels per metre, and 11811 / 39.37 gives 300 back.
constexpr double kInchesPerMeter = 39.37;  // resolution fields are pixels per metre
constexpr DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);  // 40 bytes
constexpr UINT kMovableZeroed = GMEM_MOVEABLE | GMEM_ZEROINIT;  // 0x42

// Rounds the row's bits up to a multiple of 32, then converts to bytes: 10 pixels at 1 bit take 4
// bytes, and 10 pixels at 24 bits take 32.
uint32_t RowBytes(int64_t width, int bitCount) {
    return static_cast<uint32_t>((width * bitCount + 31) / 32 * 4);
}

// Pixels per metre for a resolution, held to what the header field can carry:
// an extreme resolution read from one header must not fail a copy's header.
LONG PelsPerMeter(int32_t dpi) {
    const double value = std::nearbyint(dpi * kInchesPerMeter);
    return static_cast<LONG>(std::clamp<double>(value, std::numeric_limits<LONG>::min(),
                                                std::numeric_limits<LONG>::max()));
}

}  // namespace

// For example, 2.5 rounds to 2 and 3.5 to 4.
int32_t RoundHalfEven(double value) {
    // nearbyint rounds in the current mode, which is to-nearest-even by default.
    const double r = std::nearbyint(value);
    // Written as a negated range test so that NaN, which fails every comparison, also raises.
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        RaiseError(ErrorKind::Internal, "Integer overflow in rounding");
    return static_cast<int32_t>(r);
}

TDIB::~TDIB() { Deallocate(); }

// The row table goes first, and every lock is released before GlobalFree. The block is freed only
// when FFreeMemory is set; otherwise it is just forgotten. The pointers are cleared so that checks
// such as XResolution's see no image.
void TDIB::Deallocate() {
    FLinesBits.clear();
    FLinesBits.shrink_to_fit();
    FullUnlock();
    if (FHandle != nullptr && FFreeMemory) GlobalFree(FHandle);
    FHandle = nullptr;
    FInfoHeader = nullptr;
    FPalette = nullptr;
    FBits = nullptr;
}

// Unlocks until the count reaches zero, so the block can be freed or reallocated afterwards.
void TDIB::FullUnlock() {
    if (FHandle == nullptr) return;
    while (FLockCount > 0) Unlock();
}

// Locks nest: only the first call locks the memory, and later calls just count.
BYTE* TDIB::Lock() {
    if (FLockCount == 0) {
        FPointer = static_cast<BYTE*>(GlobalLock(FHandle));
        if (FPointer == nullptr) RaiseLastOSError();
    }
    ++FLockCount;
    return FPointer;
}

// Only the call that brings the count to zero unlocks the block and clears FPointer.
void TDIB::Unlock() {
    --FLockCount;
    if (FLockCount == 0) {
        GlobalUnlock(FHandle);
        FPointer = nullptr;
    }
}

// The order matters. Lock gives the pointer ReadHeader reads through; BuildLineBits needs FBits
// and the height from the header; TrimHeader comes last because it moves the bits and rebuilds the
// layout. A null handle leaves an empty image.
void TDIB::SetHandle(HGLOBAL AHandle) {
    Deallocate();
    FHandle = AHandle;
    if (FHandle == nullptr) return;
    // Starts as the whole block size; ReadHeader then narrows it to what the header needs.
    FMemorySize = static_cast<uint32_t>(GlobalSize(FHandle));
    Lock();
    ReadHeader();
    BuildLineBits();
    TrimHeader();
}

HGLOBAL TDIB::GetHandle() const {
    if (FHandle != nullptr) return FHandle;
    // Without a stored handle, the handle is recovered from the locked pointer.
    if (FPointer != nullptr) return GlobalHandle(FPointer);
    return nullptr;
}

void TDIB::ReadHeader() {
    // What the block can hold bounds everything read from it: nothing below
    // reads or writes past its end, whatever the header claims.
    const SIZE_T blockSize = GlobalSize(FHandle);
    // Checked before the cast, so biSize is never read from a block too small to hold it.
    if (blockSize < kInfoHeaderSize)
        RaiseError(ErrorKind::BadBitmap, "BMP error: block smaller than a BitmapInfoHeader !");
    FInfoHeader = reinterpret_cast<BITMAPINFOHEADER*>(FPointer);
    const BITMAPINFOHEADER& h = *FInfoHeader;
    // Smaller headers are rejected. Larger ones are accepted here and shrunk by TrimHeader.
    if (h.biSize < kInfoHeaderSize)
        RaiseError(ErrorKind::HeaderSize, "BMP error: invalid BitmapInfoHeader size !");
    if (h.biCompression != BI_RGB)
        RaiseError(ErrorKind::Compression, "BMP error: usupported BitmapInfoHeader compression !");

    TPixelFormat format;
    switch (h.biBitCount) {
        case 1: format = pf1bit; break;
        case 4: format = pf4bit; break;
        case 8: format = pf8bit; break;
        case 15: format = pf15bit; break;
        case 16: format = pf16bit; break;
        case 24: format = pf24bit; break;
        case 32: format = pf32bit; break;
        default: RaiseError(ErrorKind::BadBitmap, "BMP error: unsupported bit count !");
    }
    // Top-down images, whose height is negative, are rejected, so rows are always stored bottom-up
    // as BuildLineBits assumes.
    if (h.biWidth < 0 || h.biHeight < 0)
        RaiseError(ErrorKind::BadBitmap, "BMP error: negative width or height !");

    // The colour table's size comes from the depth alone, for example 256 entries at 8 bits and
    // none above 8. biClrUsed is stored but does not shape the layout.
    FColors = h.biBitCount <= 8 ? 1 << h.biBitCount : 0;
    FColorsUsed = static_cast<int32_t>(h.biClrUsed);
    const uint64_t bytesPerLine = RowBytes(h.biWidth, h.biBitCount);
    // Worked numbers: 100 by 50 at 1 bit takes 40 + 8 + 16 * 50 = 848 bytes. The sum is done in 64
    // bits so a huge header cannot wrap.
    const uint64_t needed = uint64_t(h.biSize) + 4 * uint64_t(FColors) +
                            bytesPerLine * static_cast<uint64_t>(h.biHeight);
    if (needed > blockSize || needed > std::numeric_limits<uint32_t>::max())
        RaiseError(ErrorKind::BadBitmap, "BMP error: block smaller than its header says !");

    FBytesPerLine = static_cast<uint32_t>(bytesPerLine);
    // Bytes that actually hold pixels, without the row padding: 100 pixels at 1 bit use 13 of the
    // 16 bytes.
    FUsedBytesPerLine = static_cast<uint32_t>((int64_t(h.biWidth) * h.biBitCount + 7) / 8);
    // The palette starts after biSize bytes, so an extended header is skipped over.
    FPalette = reinterpret_cast<RGBQUAD*>(FPointer + h.biSize);
    FBits = reinterpret_cast<BYTE*>(FPalette) + 4 * FColors;
    BindPixelAccess(format);
    // This is the size the header needs, not the block size. Duplicate copies exactly this many
    // bytes.
    FMemorySize = static_cast<uint32_t>(needed);
}

// Rows are stored bottom-up, so table row 0 points at the last stored row. With height 3, row 0 is
// at offset 2 * FBytesPerLine.
void TDIB::BuildLineBits() {
    FLinesBits.clear();
    const uint32_t height = Height();
    FLinesBits.resize(height);
    for (uint32_t y = 0; y < height; ++y)
        FLinesBits[y] = FBits + static_cast<SIZE_T>(height - 1 - y) * FBytesPerLine;
}

// Shrinks a longer header to 40 bytes by moving the palette and bits down by d, then shrinking the
// block by d; the extra header fields are lost. A 124-byte header gives d = 84.
void TDIB::TrimHeader() {
    const DWORD biSize = FInfoHeader->biSize;
    if (biSize <= kInfoHeaderSize) return;
    const DWORD d = biSize - kInfoHeaderSize;
    const SIZE_T tail = 4 * SIZE_T(FColors) + SIZE_T(FBytesPerLine) * Height();
    std::memmove(FPointer + kInfoHeaderSize, FPointer + biSize, tail);
    // biSize is set before the resize because ReadLayout reads the header again afterwards.
    FInfoHeader->biSize = kInfoHeaderSize;
    // Subtracts from the block's real size, so any slack beyond what the header needs is kept.
    ResizeBlock(GlobalSize(FHandle) - d);
    ReadLayout();
}

void TDIB::ResizeBlock(SIZE_T newSize) {
    // Fully unlocked first, then locked once, so the lock count ends at one whatever it was
    // before. On failure FHandle still holds the old block.
    FullUnlock();
    HGLOBAL handle = GlobalReAlloc(FHandle, newSize, kMovableZeroed);
    if (handle == nullptr) RaiseLastOSError();
    FHandle = handle;
    Lock();
    // The header is at the start wherever the block went; everything found
    // from it is stale until the layout is read again.
    FInfoHeader = reinterpret_cast<BITMAPINFOHEADER*>(FPointer);
    FPalette = nullptr;
    FBits = nullptr;
    FLinesBits.clear();
}

void TDIB::ReadLayout() {
    ReadHeader();
    BuildLineBits();
}

// Only 1-bit images can be made. The block is zero-filled, so every pixel starts at index 0, which
// the palette below makes black.
void TDIB::New(uint32_t AWidth, uint32_t AHeight, TPixelFormat APixelFormat, int32_t XRes,
               int32_t YRes) {
    if (APixelFormat != pf1bit)
        RaiseError(ErrorKind::Internal, "DIB New: only 1 bit per pixel images can be made !");
    Deallocate();
    FBytesPerLine = RowBytes(AWidth, 1);
    FUsedBytesPerLine = (AWidth + 7) / 8;
    FColors = 2;
    FPixelFormat = pf1bit;
    BindPixelAccess(pf1bit);

    // 40 header bytes, 8 bytes for the two palette entries, then the rows.
    const uint64_t size = kInfoHeaderSize + 8 + uint64_t(AHeight) * FBytesPerLine;
    // Width and height must also fit biWidth and biHeight, which are signed.
    if (size > std::numeric_limits<uint32_t>::max() || AWidth > INT32_MAX || AHeight > INT32_MAX)
        RaiseError(ErrorKind::BadBitmap, "DIB New: image too large !");
    FHandle = GlobalAlloc(kMovableZeroed, static_cast<SIZE_T>(size));
    if (FHandle == nullptr) RaiseLastOSError();
    FMemorySize = static_cast<uint32_t>(size);
    Lock();

    BITMAPINFOHEADER& h = *reinterpret_cast<BITMAPINFOHEADER*>(FPointer);
    h.biSize = kInfoHeaderSize;
    h.biWidth = static_cast<LONG>(AWidth);
    h.biHeight = static_cast<LONG>(AHeight);
    h.biPlanes = 1;
    h.biBitCount = 1;
    h.biCompression = BI_RGB;
    h.biSizeImage = AHeight * FBytesPerLine;
    h.biXPelsPerMeter = PelsPerMeter(XRes);
    h.biYPelsPerMeter = PelsPerMeter(YRes);
    h.biClrUsed = 2;
    h.biClrImportant = 2;
    RGBQUAD* palette = reinterpret_cast<RGBQUAD*>(FPointer + kInfoHeaderSize);
    palette[0] = RGBQUAD{0, 0, 0, 0};
    palette[1] = RGBQUAD{255, 255, 255, 0};
    // Reads back the header just written, so FBits, FMemorySize and the row table are set exactly
    // as for a loaded image.
    ReadLayout();
}

std::unique_ptr<TDIB> TDIB::Duplicate() const {
    auto copy = std::make_unique<TDIB>();
    copy->FHandle = GlobalAlloc(kMovableZeroed, FMemorySize);
    if (copy->FHandle == nullptr) RaiseLastOSError();
    copy->Lock();
    // Copies the header, palette and bits in one run, which relies on them lying together from
    // FInfoHeader on.
    std::memcpy(copy->FPointer, FInfoHeader, FMemorySize);
    copy->ReadLayout();
    // The copy's header must give the same size it was copied with.
    if (copy->FMemorySize != FMemorySize) RaiseError(ErrorKind::Internal, "DIB Duplicate error !");
    return copy;
}

int32_t TDIB::XResolution() const {
    // With no image loaded this returns 0, which DefaultSpeckSize-style callers must handle.
    return FInfoHeader ? RoundHalfEven(FInfoHeader->biXPelsPerMeter / kInchesPerMeter) : 0;
}

int32_t TDIB::YResolution() const {
    return FInfoHeader ? RoundHalfEven(FInfoHeader->biYPelsPerMeter / kInchesPerMeter) : 0;
}

void TDIB::SetXResolution(int32_t dpi) {
    // Ignored when no image is loaded.
    if (FInfoHeader) FInfoHeader->biXPelsPerMeter = PelsPerMeter(dpi);
}

void TDIB::SetYResolution(int32_t dpi) {
    if (FInfoHeader) FInfoHeader->biYPelsPerMeter = PelsPerMeter(dpi);
}

// ---------------------------------------------------------------------------
// Pixel access, bound once per layout so that no access branches on the depth

void TDIB::BindPixelAccess(TPixelFormat format) {
    FPixelFormat = format;
    // 15- and 16-bit images share the same 2-byte access. Any other format raises here, before the
    // image can be used.
    switch (format) {
        case pf1bit:
            FGetPixelValue = &TDIB::GetPixel1, FSetPixelValue = &TDIB::SetPixel1;
            break;
        case pf4bit:
            FGetPixelValue = &TDIB::GetPixel4, FSetPixelValue = &TDIB::SetPixel4;
            break;
        case pf8bit:
            FGetPixelValue = &TDIB::GetPixel8, FSetPixelValue = &TDIB::SetPixel8;
            break;
        case pf15bit:
        case pf16bit:
            FGetPixelValue = &TDIB::GetPixel16, FSetPixelValue = &TDIB::SetPixel16;
            break;
        case pf24bit:
            FGetPixelValue = &TDIB::GetPixel24, FSetPixelValue = &TDIB::SetPixel24;
            break;
        case pf32bit:
            FGetPixelValue = &TDIB::GetPixel32, FSetPixelValue = &TDIB::SetPixel32;
            break;
        default:
            RaiseError(ErrorKind::Internal, "DIB: no pixel access for this format !");
    }
}

uint32_t TDIB::GetPixel1(int32_t X, int32_t Y) const {
    // The leftmost pixel is the byte's top bit: X = 10 reads byte 1, shifted right by 5.
    return (FLinesBits[Y][X >> 3] >> (7 - (X & 7))) & 1u;
}

uint32_t TDIB::GetPixel4(int32_t X, int32_t Y) const {
    const BYTE b = FLinesBits[Y][X >> 1];
    // The even pixel is in the high nibble.
    return (X & 1) ? (b & 0x0Fu) : (b >> 4);
}

uint32_t TDIB::GetPixel8(int32_t X, int32_t Y) const { return FLinesBits[Y][X]; }

uint32_t TDIB::GetPixel16(int32_t X, int32_t Y) const {
    const BYTE* p = FLinesBits[Y] + 2 * X;
    return p[0] | (uint32_t(p[1]) << 8);
}

uint32_t TDIB::GetPixel24(int32_t X, int32_t Y) const {
    const BYTE* p = FLinesBits[Y] + 3 * X;
    // The first stored byte lands in bits 16 to 23, the reverse of the little-endian order
    // GetPixel32 reads.
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

uint32_t TDIB::GetPixel32(int32_t X, int32_t Y) const {
    const BYTE* p = FLinesBits[Y] + 4 * X;
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void TDIB::SetPixel1(int32_t X, int32_t Y, uint32_t Value) {
    BYTE& b = FLinesBits[Y][X >> 3];
    const BYTE mask = static_cast<BYTE>(0x80 >> (X & 7));
    b = Value ? (b | mask) : (b & ~mask);
}

void TDIB::SetPixel4(int32_t X, int32_t Y, uint32_t Value) {
    BYTE& b = FLinesBits[Y][X >> 1];
    if (X & 1)
        b = static_cast<BYTE>((b & 0xF0) | (Value & 0x0F));
    else
        b = static_cast<BYTE>((b & 0x0F) | ((Value & 0x0F) << 4));
}

void TDIB::SetPixel8(int32_t X, int32_t Y, uint32_t Value) {
    FLinesBits[Y][X] = static_cast<BYTE>(Value);
}

void TDIB::SetPixel16(int32_t X, int32_t Y, uint32_t Value) {
    BYTE* p = FLinesBits[Y] + 2 * X;
    p[0] = static_cast<BYTE>(Value);
    p[1] = static_cast<BYTE>(Value >> 8);
}

void TDIB::SetPixel24(int32_t X, int32_t Y, uint32_t Value) {
    BYTE* p = FLinesBits[Y] + 3 * X;
    // Mirrors GetPixel24, so a value written here reads back unchanged.
    p[0] = static_cast<BYTE>(Value >> 16);
    p[1] = static_cast<BYTE>(Value >> 8);
    p[2] = static_cast<BYTE>(Value);
}

void TDIB::SetPixel32(int32_t X, int32_t Y, uint32_t Value) {
    BYTE* p = FLinesBits[Y] + 4 * X;
    p[0] = static_cast<BYTE>(Value);
    p[1] = static_cast<BYTE>(Value >> 8);
    p[2] = static_cast<BYTE>(Value >> 16);
    p[3] = static_cast<BYTE>(Value >> 24);
}

// Palette depths look up the colour table. 24 and 32 bits copy the stored bytes straight into the
// fields, and 15 and 16 bits raise.
RGBQUAD TDIB::GetPixelRGB(int32_t X, int32_t Y) const {
    switch (FPixelFormat) {
        case pf1bit:
        case pf4bit:
        case pf8bit:
            return FPalette[GetPixelValue(X, Y)];
        case pf24bit: {
            const BYTE* p = FLinesBits[Y] + 3 * X;
            return RGBQUAD{p[0], p[1], p[2], 0};
        }
        case pf32bit: {
            const BYTE* p = FLinesBits[Y] + 4 * X;
            return RGBQUAD{p[0], p[1], p[2], p[3]};
        }
        default:
            RaiseError(ErrorKind::Internal, "DIB: no colour for this pixel format !");
    }
}

// ---------------------------------------------------------------------------
// Black, white and filling

namespace {

// The first colour-table entry with blue, green and red all equal to `level`.
int32_t FindGray(const RGBQUAD* palette, int32_t colors, BYTE level) {
    // Returns -1 when no entry matches, which includes the deeper formats, where FColors is 0.
    for (int32_t i = 0; i < colors; ++i) {
        const RGBQUAD& e = palette[i];
        if (e.rgbBlue == level && e.rgbGreen == level && e.rgbRed == level) return i;
    }
    return -1;
}

}  // namespace

uint32_t TDIB::GetWhiteValue() const {
    // For deeper formats the palette search always fails, so the switch below decides.
    const int32_t index = FindGray(FPalette, FColors, 255);
    if (index >= 0) return static_cast<uint32_t>(index);
    switch (FPixelFormat) {
        case pf8bit: return 255;
        case pf15bit:
        case pf16bit: return 0x7FFF;  // 5-5-5 white
        case pf24bit:
        case pf32bit: return 0xFFFFFF;
        default: return 0;  // 1 and 4 bits without a pure white entry
    }
}

// 1- and 4-bit images without a pure black entry fall back to index 1.
uint32_t TDIB::GetBlackValue() const {
    const int32_t index = FindGray(FPalette, FColors, 0);
    if (index >= 0) return static_cast<uint32_t>(index);
    switch (FPixelFormat) {
        case pf1bit:
        case pf4bit: return 1;
        default: return 0;
    }
}

void TDIB::FillAll(BYTE Pattern) {
    // Fills the row padding as well as the pixels.
    std::memset(FBits, Pattern, SIZE_T(FBytesPerLine) * Height());
}

// The corners may come in either order, and the box is inclusive and clipped to the image. For
// example, Left 5 and Right 2 on a width of 4 gives columns 2 to 3.
void TDIB::FillRect(const TRect& ARect, uint32_t Color) {
    const int64_t width = Width(), height = Height();
    const int64_t left = std::max<int64_t>(0, std::min(ARect.Left, ARect.Right));
    const int64_t right = std::min<int64_t>(std::max(ARect.Left, ARect.Right), width - 1);
    const int64_t top = std::max<int64_t>(0, std::min(ARect.Top, ARect.Bottom));
    const int64_t bottom = std::min<int64_t>(std::max(ARect.Top, ARect.Bottom), height - 1);
    // A box wholly outside the image draws nothing.
    if (left > right || top > bottom) return;
    for (int64_t y = top; y <= bottom; ++y)
        DrawLine(static_cast<int32_t>(left), static_cast<int32_t>(y), static_cast<int32_t>(right),
                 static_cast<int32_t>(y), Color);
}

// Does no clipping of its own; FillRect has already clipped. It writes through the per-depth
// setter bound in BindPixelAccess.
void TDIB::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t /*Y2*/, uint32_t Color) {
    // Only horizontal lines are drawn here.
    const int32_t from = std::min(X1, X2), to = std::max(X1, X2);
    for (int32_t x = from; x <= to; ++x) SetPixelValue(x, Y1, Color);
}

}  // namespace dotpurge
