// Size-based speck removal.
//
// The image's ink rows (its own rows when it is 1 bit per pixel, the
// thresholded view of deeper images otherwise) go through the run labeller;
// every speck is painted as soon as the labeller has seen its last row. No
// copy of the image, no mask and no list are made. DespeckleLiteral keeps the
// pixel-by-pixel procedure as the reference that gives the same pixels and
// count.
#include "dibunit.h"
#include "inkrows.h"
#include "reference.h"
#include "runsegment.h"

namespace dotpurge {

namespace {

// Half a millimetre at `dpi`, the default largest speck: 300 dpi gives 6.
int32_t DefaultSpeckSize(int32_t dpi) {
    constexpr double kDotsPerHalfMillimetrePerDpi = 50.8;  // 25.4 mm per inch / 0.5 mm
    constexpr int32_t kUnknownResolutionSize = 2;           // pixels
    const int32_t size = RoundHalfEven(dpi / kDotsPerHalfMillimetrePerDpi);
    return size == 0 ? kUnknownResolutionSize : size;
}

// Paints each speck's box white as it comes, and counts them.
class TSpeckPainter : public TRunBlobSink {
  public:
    TSpeckPainter(TDIB& image, uint32_t white) : FImage(image), FWhite(white) {}
    void Blob(const TRunBlob& blob) override {
        if (FImage.PixelFormat() == pf1bit)
            FillRect1(FImage, blob.Rect, FWhite);
        else
            FImage.FillRect(blob.Rect, FWhite);
        ++Count;
    }
    int32_t Count = 0;

  private:
    TDIB& FImage;
    uint32_t FWhite;
};

}  // namespace

int32_t TDIB::Despeckle(int32_t WMax, int32_t HMax) {
    // Deeper images are segmented on their thresholded view: ink is gray 0.
    // A 15-bit image fails here, before anything is changed.
    TInkRows rows(*this, FPixelFormat == pf1bit ? GetBlackValue() : 0);
    if (WMax <= 0) WMax = DefaultSpeckSize(XResolution());
    if (HMax <= 0) HMax = DefaultSpeckSize(YResolution());

    TBlobFilter specks;
    specks.WMax = WMax;
    specks.HMax = HMax;
    TSpeckPainter painter(*this, GetWhiteValue());
    SegmentRuns(rows, specks, painter);
    return painter.Count;
}

int32_t DespeckleLiteral(TDIB& image, int32_t WMax, int32_t HMax) {
    std::unique_ptr<TDIB> copy;
    TDIB* working = &image;
    if (image.PixelFormat() != pf1bit) {
        copy = image.Duplicate();
        copy->AutoThreshold(tmOtsu, 0, 0, true, 0, 255);
        working = copy.get();
    }
    if (WMax <= 0) WMax = DefaultSpeckSize(image.XResolution());
    if (HMax <= 0) HMax = DefaultSpeckSize(image.YResolution());

    TBlobList specks;
    working->SegmentBlob2(0, 0, 0, WMax, HMax, INT32_MAX, &specks);

    const uint32_t white = image.GetWhiteValue();
    for (int32_t i = 0; i < specks.Count(); ++i) image.FillRect(specks.Item(i).Rect, white);
    return specks.Count();
}

}  // namespace dotpurge
