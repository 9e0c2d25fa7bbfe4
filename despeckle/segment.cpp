// Blob segmentation: 8-connected blobs of one pixel value, found in a
// column-by-column scan and grown breadth first.
#include <algorithm>

#include "dibunit.h"
#include "errors.h"

namespace dotpurge {

// Keeps blobs of the image's black value whose pixel count and size lie between the given bounds;
// raises when the image is not 1-bit.
void TDIB::SegmentBlob2(int32_t WMin, int32_t HMin, int32_t PMin, int32_t WMax, int32_t HMax,
                        int32_t PMax, TBlobList* ListaBlob) {
    if (FPixelFormat != pf1bit) RaiseError(ErrorKind::Need1Bit, kNeed1BitMessage);
    Segment(true, WMin, HMin, PMin, WMax, HMax, PMax, GetBlackValue(), ListaBlob);
}

// The connection argument is ignored; Color is the ink, or the black value when it is -1, and only
// lower bounds filter the blobs.
void TDIB::SegmentBlob(TConnectionType /*Connection: always full here*/, int32_t WMin,
                       int32_t HMin, int32_t PMin, TBlobList* ListaBlob, int64_t Color) {
    if (FPixelFormat != pf1bit) RaiseError(ErrorKind::Need1Bit, kNeed1BitMessage);
    const uint32_t ink = Color == -1 ? GetBlackValue() : static_cast<uint32_t>(Color);
    Segment(false, WMin, HMin, PMin, 0, 0, 0, ink, ListaBlob);
}

// With sizeFilter, a blob is kept when its pixel count lies in
// [max(0, PMin), PMax] and its size in [WMin, WMax] x [HMin, HMax]; without,
// when it has at least max(0, PMin) pixels and is at least WMin x HMin.
void TDIB::Segment(bool sizeFilter, int32_t WMin, int32_t HMin, int32_t PMin, int32_t WMax,
                   int32_t HMax, int32_t PMax, uint32_t ink, TBlobList* ListaBlob) {
    const int32_t W = static_cast<int32_t>(Width());
    const int32_t H = static_cast<int32_t>(Height());
    // A negative PMin counts as 0, so then every blob passes the pixel-count floor.
    const int32_t minPoints = std::max(0, PMin);

    TDIB mask;  // visited pixels
    mask.New(static_cast<uint32_t>(W), static_cast<uint32_t>(H), pf1bit, XResolution(),
             YResolution());

    // Columns outer, rows inner: blobs are found by their smallest X, then the smallest Y at that
    // X, which is the scan order the run labeller sorts into.
    for (int32_t x = 0; x < W; ++x) {
        for (int32_t y = 0; y < H; ++y) {
            // Each pixel is marked as it joins the list, the seed included, so no pixel is listed
            // twice and a finished blob is never started again.
            if (mask.GetPixelValue(x, y) != 0 || GetPixelValue(x, y) != ink) continue;

            TPointElementsList points;
            points.Add(x, y, false);
            mask.SetPixelValue(x, y, 1);
            // The list grows while it is walked, so Count() is read again on each pass; the list
            // is the breadth-first queue.
            for (int32_t k = 0; k < points.Count(); ++k) {
                const TPointItem p = points.Items()[k];
                for (int32_t nx = std::max(0, p.X - 1); nx <= std::min(p.X + 1, W - 1); ++nx) {
                    for (int32_t ny = std::max(0, p.Y - 1); ny <= std::min(p.Y + 1, H - 1); ++ny) {
                        if (mask.GetPixelValue(nx, ny) == 0 && GetPixelValue(nx, ny) == ink) {
                            points.Add(nx, ny, false);
                            mask.SetPixelValue(nx, ny, 1);
                        }
                    }
                }
            }

            const int32_t n = points.Count();
            // The count test comes before the box is measured; a rejected blob's pixels stay
            // marked and are not visited again.
            if (n < minPoints || (sizeFilter && n > PMax)) continue;

            TRect box{x, y, x, y};
            int64_t sumX = 0, sumY = 0;
            for (int32_t k = 0; k < n; ++k) {
                const TPointItem& p = points.Items()[k];
                box.Left = std::min(box.Left, p.X);
                box.Right = std::max(box.Right, p.X);
                box.Top = std::min(box.Top, p.Y);
                box.Bottom = std::max(box.Bottom, p.Y);
                sumX += p.X;
                sumY += p.Y;
            }
            // Right and Bottom are included, so a single pixel is 1 x 1; the 64-bit widening keeps
            // the subtraction from overflowing.
            const int64_t width = int64_t(box.Right) - box.Left + 1;
            const int64_t height = int64_t(box.Bottom) - box.Top + 1;
            // With a null list, blobs are still grown and marked but none is kept.
            if (ListaBlob == nullptr || width < WMin || height < HMin) continue;
            if (sizeFilter && (width > WMax || height > HMax)) continue;

            auto item = std::make_unique<TBlobItem>();
            item->Rect = box;
            item->Wheight = n;
            // sumX / n is taken as a double and given to RoundHalfEven; for example pixels at X 2
            // and 3 give 2.5.
            item->XCentroid = RoundHalfEven(double(sumX) / n);
            item->YCentroid = RoundHalfEven(double(sumY) / n);
            item->Points.Assign(points);
            ListaBlob->AddBlob(std::move(item));
        }
    }
}

}  // namespace dotpurge
