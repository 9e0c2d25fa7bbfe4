// Size-based speck removal.
#include "dibunit.h"

namespace dotpurge {

namespace {

// Half a millimetre at `dpi`, the default largest speck: 300 dpi gives 6.
int32_t DefaultSpeckSize(int32_t dpi) {
    constexpr double kDotsPerHalfMillimetrePerDpi = 50.8;  // 25.4 mm per inch / 0.5 mm
    constexpr int32_t kUnknownResolutionSize = 2;           // pixels
    const int32_t size = RoundHalfEven(dpi / kDotsPerHalfMillimetrePerDpi);
    return size == 0 ? kUnknownResolutionSize : size;
}

}  // namespace

int32_t TDIB::Despeckle(int32_t WMax, int32_t HMax) {
    // Deeper images are segmented on a 1-bit copy whose ink is gray value 0.
    std::unique_ptr<TDIB> copy;
    TDIB* working = this;
    if (FPixelFormat != pf1bit) {
        copy = Duplicate();
        copy->AutoThreshold(tmOtsu, 0, 0, true, 0, 255);
        working = copy.get();
    }
    if (WMax <= 0) WMax = DefaultSpeckSize(XResolution());
    if (HMax <= 0) HMax = DefaultSpeckSize(YResolution());

    TBlobList specks;
    working->SegmentBlob2(0, 0, 0, WMax, HMax, INT32_MAX, &specks);

    const uint32_t white = GetWhiteValue();
    for (int32_t i = 0; i < specks.Count(); ++i) FillRect(specks.Item(i).Rect, white);
    return specks.Count();
}

}  // namespace dotpurge
