// The library's image unit: TDIB, the image object over a packed
// device-independent bitmap in one movable global memory block, and the blob
// records and lists that segmentation produces.
//
// Coordinates: X counts columns from 0 at the left, Y counts rows from 0 at
// the top, although the rows are stored bottom row first. Rectangles include
// their Right and Bottom edges. Reals become integers by rounding to the
// nearest, halves to even.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace dotpurge {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

enum TConnectionType { ctStrong, ctFull };

enum TThresholdMethod { tmOtsu, tmLloyd, tmRidCal, tmUniErr, tmSigma, tmFBC, tmMinMax, tmOtsuSafe };

using TGrayLut = BYTE[256];

struct TRect {
    int32_t Left, Top, Right, Bottom;
};

// Nearest integer, halves to the even neighbour.
int32_t RoundHalfEven(double value);

// ---------------------------------------------------------------------------
// Element lists

// A growable array of fixed-size elements stored contiguously. It grows by
// max(8, Count div 10) elements at a time.
class TElementsList {
  public:
    explicit TElementsList(int32_t elementSize);
    virtual ~TElementsList();
    TElementsList(const TElementsList&) = delete;
    TElementsList& operator=(const TElementsList&) = delete;

    void Clear();
    int32_t Add(const void* item);
    void Insert(int32_t position, const void* item);
    void Assign(const TElementsList& source);
    int32_t Count() const { return FElementsCount; }

  protected:
    const BYTE* ElementAt(int32_t index) const;

    BYTE* FElementsBuffer = nullptr;
    int32_t FElementSize;
    int32_t FElementsCapacity = 0;
    int32_t FElementsCount = 0;
};

struct TPointItem {
    int32_t X;
    int32_t Y;
    bool E;  // "examined"; nothing in the library reads it
};

class TPointElementsList : public TElementsList {
  public:
    TPointElementsList() : TElementsList(sizeof(TPointItem)) {}
    int32_t Add(int32_t X, int32_t Y, bool Examined);
    TPointItem GetPoint(int32_t index) const;
    // Element access without the range check, for loops that stay in range.
    const TPointItem* Items() const { return reinterpret_cast<const TPointItem*>(FElementsBuffer); }
};

// ---------------------------------------------------------------------------
// Blobs

class TBlobItem {
  public:
    TRect Rect{0, 0, 0, 0};
    int32_t Tag = 0;
    int32_t Wheight = 0;  // number of pixels
    int32_t XCentroid = 0;
    int32_t YCentroid = 0;
    TPointElementsList Points;  // in the order the segmentation found them
};

// An ordered list of blobs that owns them.
class TBlobList {
  public:
    TBlobList() = default;
    ~TBlobList() { Clear(); }
    TBlobList(const TBlobList&) = delete;
    TBlobList& operator=(const TBlobList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TBlobItem& Item(int32_t index) const;

    void Clear();
    // Appends `item` itself (the list owns it from now on) or, with
    // localCopy, a new item copying its fields and points. Returns the index.
    int32_t AddBlob(TBlobItem* item, bool localCopy);
    int32_t AddBlob(std::unique_ptr<TBlobItem> item);
    int32_t AddRect(const TRect& rect, int32_t wheight, int32_t xCentroid, int32_t yCentroid);
    void Delete(int32_t index);

    // Quicksorts of the references (not stable; see bloblist.cpp).
    void SortByX();
    void SortByY();
    void SortByXY();

  private:
    using TCompare = int (*)(const TBlobItem&, const TBlobItem&);
    void Sort(TCompare compare);
    void QuickSort(int32_t L, int32_t R, TCompare compare);

    std::vector<TBlobItem*> FItems;
};

// ---------------------------------------------------------------------------
// The image object

class TDIB {
  public:
    TDIB() = default;  // Create: empty, pf8bit, owns its memory
    ~TDIB();           // Destroy
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    // Lifetime and memory
    void Deallocate();
    void FullUnlock();
    BYTE* Lock();
    void Unlock();
    void SetHandle(HGLOBAL AHandle);
    HGLOBAL GetHandle() const;
    void New(uint32_t AWidth, uint32_t AHeight, TPixelFormat APixelFormat, int32_t XRes,
             int32_t YRes);
    std::unique_ptr<TDIB> Duplicate() const;

    bool FreeMemory() const { return FFreeMemory; }
    void SetFreeMemory(bool value) { FFreeMemory = value; }
    int32_t LockCount() const { return FLockCount; }

    // Geometry
    uint32_t Width() const { return FInfoHeader ? static_cast<uint32_t>(FInfoHeader->biWidth) : 0; }
    uint32_t Height() const {
        return FInfoHeader ? static_cast<uint32_t>(FInfoHeader->biHeight) : 0;
    }
    int32_t XResolution() const;
    int32_t YResolution() const;
    void SetXResolution(int32_t dpi);
    void SetYResolution(int32_t dpi);
    WORD BitCount() const { return FInfoHeader ? FInfoHeader->biBitCount : 0; }
    WORD Planes() const { return FInfoHeader ? FInfoHeader->biPlanes : 0; }
    uint32_t BytesPerLine() const { return FBytesPerLine; }
    uint32_t UsedBytesPerLine() const { return FUsedBytesPerLine; }
    uint32_t MemorySize() const { return FMemorySize; }
    BYTE* Bits() const { return FBits; }
    RGBQUAD* Palette() const { return FPalette; }
    BYTE* LineBits(uint32_t Y) const { return FLinesBits[Y]; }
    int32_t Colors() const { return FColors; }
    int32_t ColorsUsed() const { return FColorsUsed; }
    BITMAPINFOHEADER* Header() const { return FInfoHeader; }
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat Value);

    // Pixels and colours (no range checks: staying inside is the caller's duty)
    uint32_t GetPixelValue(int32_t X, int32_t Y) const { return (this->*FGetPixelValue)(X, Y); }
    void SetPixelValue(int32_t X, int32_t Y, uint32_t Value) { (this->*FSetPixelValue)(X, Y, Value); }
    RGBQUAD GetPixelRGB(int32_t X, int32_t Y) const;
    RGBQUAD GetPaletteEntry(int32_t AIndex) const { return FPalette[AIndex]; }
    void SetPaletteEntry(int32_t AIndex, RGBQUAD AColor) { FPalette[AIndex] = AColor; }
    uint32_t GetWhiteValue() const;
    uint32_t GetBlackValue() const;
    void FillAll(BYTE Pattern);
    void FillRect(const TRect& ARect, uint32_t Color);
    void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color);

    // Gray conversion and threshold
    void FixGrayPalette();
    void ApplyLUT(const TGrayLut& LUT);
    BYTE AutoThreshold(TThresholdMethod Method, BYTE MinT, BYTE MaxT, bool Convert1Bit, BYTE LoVal,
                       BYTE HiVal);
    void Threshold(BYTE Value, bool Convert1Bit, BYTE LoVal, BYTE HiVal);

    // Segmentation
    void SegmentBlob2(int32_t WMin, int32_t HMin, int32_t PMin, int32_t WMax, int32_t HMax,
                      int32_t PMax, TBlobList* ListaBlob);
    void SegmentBlob(TConnectionType Connection, int32_t WMin, int32_t HMin, int32_t PMin,
                     TBlobList* ListaBlob, int64_t Color);

    // Noise removers
    int32_t Despeckle(int32_t WMax, int32_t HMax);
    int32_t DespeckleSmart(int32_t MaxNoiseWidth, int32_t MaxNoiseHeight, bool RemoveInLinePoints);
    int32_t DespeckleUsingZones(int32_t WMax, int32_t HMax, int32_t MinPoints, int32_t ZoneSize);
    void DespeckleCrimmins(int32_t Iterations);

  private:
    using TGetPixel = uint32_t (TDIB::*)(int32_t X, int32_t Y) const;
    using TSetPixel = void (TDIB::*)(int32_t X, int32_t Y, uint32_t Value);

    void ReadHeader();
    void BuildLineBits();
    void TrimHeader();
    void BindPixelAccess(TPixelFormat format);
    // Resizes the block to `newSize` bytes with everything unlocked, then
    // locks it again; the header, colour table and rows must be re-read.
    void ResizeBlock(SIZE_T newSize);
    void ReadLayout();  // ReadHeader + BuildLineBits after a change of layout
    void PackRows(uint32_t newBytesPerLine);
    void FinishGray8(uint32_t rowsOffset);
    void Segment(bool sizeFilter, int32_t WMin, int32_t HMin, int32_t PMin, int32_t WMax,
                 int32_t HMax, int32_t PMax, uint32_t ink, TBlobList* ListaBlob);

    uint32_t GetPixel1(int32_t X, int32_t Y) const;
    uint32_t GetPixel4(int32_t X, int32_t Y) const;
    uint32_t GetPixel8(int32_t X, int32_t Y) const;
    uint32_t GetPixel16(int32_t X, int32_t Y) const;
    uint32_t GetPixel24(int32_t X, int32_t Y) const;
    uint32_t GetPixel32(int32_t X, int32_t Y) const;
    void SetPixel1(int32_t X, int32_t Y, uint32_t Value);
    void SetPixel4(int32_t X, int32_t Y, uint32_t Value);
    void SetPixel8(int32_t X, int32_t Y, uint32_t Value);
    void SetPixel16(int32_t X, int32_t Y, uint32_t Value);
    void SetPixel24(int32_t X, int32_t Y, uint32_t Value);
    void SetPixel32(int32_t X, int32_t Y, uint32_t Value);

    std::vector<BYTE*> FLinesBits;
    HGLOBAL FHandle = nullptr;
    BYTE* FPointer = nullptr;
    bool FFreeMemory = true;
    uint32_t FMemorySize = 0;
    TPixelFormat FPixelFormat = pf8bit;
    int32_t FLockCount = 0;
    BITMAPINFOHEADER* FInfoHeader = nullptr;
    RGBQUAD* FPalette = nullptr;
    BYTE* FBits = nullptr;
    int32_t FColors = 0;
    int32_t FColorsUsed = 0;
    uint32_t FBytesPerLine = 0;
    uint32_t FUsedBytesPerLine = 0;
    TSetPixel FSetPixelValue = nullptr;
    TGetPixel FGetPixelValue = nullptr;
};

}  // namespace dotpurge
