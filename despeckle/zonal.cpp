// Zonal speck removal: specks are painted only in square zones that hold at
// least a given number of them.
//
// Each speck belongs to at most one zone: the first, rows of zones from the
// top and columns from the left, that contains its whole rectangle. Zones are
// closed squares that share their border rows and columns, so the first
// zone row that contains a speck is the smallest r with r * size <= Top and
// Bottom <= (r + 1) * size, and likewise for columns. The fast path computes
// that zone for every speck found by the run labeller and counts the specks
// per zone; the literal procedure walks the speck list zone by zone.
#include <algorithm>
#include <vector>

#include "dibunit.h"
#include "errors.h"
#include "inkrows.h"
#include "reference.h"
#include "runsegment.h"

namespace dotpurge {

namespace {

[[noreturn]] void RaiseDivisionByZero() { RaiseError(ErrorKind::Division, "Division by zero"); }

// Smallest integer not below a / b, for b > 0.
int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// The first zone index along one axis whose closed span [i * size, (i + 1) *
// size] holds [low, high], among 0 .. last; -1 when there is none.
int64_t FirstZone(int64_t low, int64_t high, int64_t size, int64_t last) {
    const int64_t first = std::max<int64_t>(0, CeilDiv(high - size, size));
    return first <= low / size && first <= last ? first : -1;
}

// A speck with the zone it belongs to.
struct TPlaced {
    int64_t zone;  // row * (last column + 1) + column
    TRect rect;
};

// Gives each speck, as the labeller completes it, its zone; specks that fit
// no zone are dropped. The order of the specks does not matter here.
class TZonePlacer : public TRunBlobSink {
  public:
    TZonePlacer(int64_t size, int64_t lastColumn, int64_t lastRow)
        : FSize(size), FLastColumn(lastColumn), FLastRow(lastRow) {}
    void Blob(const TRunBlob& s) override {
        if (FSize <= 0) return;  // a negative size gives zones that hold no speck
        const int64_t column = FirstZone(s.Rect.Left, s.Rect.Right, FSize, FLastColumn);
        const int64_t row = FirstZone(s.Rect.Top, s.Rect.Bottom, FSize, FLastRow);
        if (column >= 0 && row >= 0)
            Placed.push_back(TPlaced{row * (FLastColumn + 1) + column, s.Rect});
    }
    std::vector<TPlaced> Placed;

  private:
    int64_t FSize, FLastColumn, FLastRow;
};

}  // namespace

int32_t TDIB::DespeckleUsingZones(int32_t WMax, int32_t HMax, int32_t MinPoints, int32_t ZoneSize) {
    if (FPixelFormat != pf1bit) RaiseError(ErrorKind::Need1Bit, kNeed1BitMessage);
    TInkRows rows(*this, GetBlackValue());
    TBlobFilter specks;
    specks.WMax = WMax;
    specks.HMax = HMax;
    const int64_t zone = ZoneSize;
    const int64_t lastColumn = zone > 0 ? int64_t(Width()) / zone : 0;
    const int64_t lastRow = zone > 0 ? int64_t(Height()) / zone : 0;
    TZonePlacer placer(zone, lastColumn, lastRow);
    SegmentRuns(rows, specks, placer);
    if (ZoneSize == 0) RaiseDivisionByZero();  // as the literal procedure: after the segmentation

    std::vector<TPlaced>& placed = placer.Placed;
    std::sort(placed.begin(), placed.end(),
              [](const TPlaced& a, const TPlaced& b) { return a.zone < b.zone; });

    const uint32_t white = GetWhiteValue();
    int32_t result = 0;
    for (size_t first = 0, end; first < placed.size(); first = end) {
        end = first;
        while (end < placed.size() && placed[end].zone == placed[first].zone) ++end;
        if (int64_t(end - first) < MinPoints) continue;
        for (size_t i = first; i < end; ++i) FillRect1(*this, placed[i].rect, white);
        result += int32_t(end - first);
    }
    return result;
}

int32_t DespeckleUsingZonesLiteral(TDIB& image, int32_t WMax, int32_t HMax, int32_t MinPoints,
                                   int32_t ZoneSize) {
    const uint32_t white = image.GetWhiteValue();
    TBlobList specks;
    image.SegmentBlob2(0, 0, 0, WMax, HMax, INT32_MAX, &specks);
    specks.SortByY();

    if (ZoneSize == 0) RaiseDivisionByZero();
    const int64_t zone = ZoneSize;
    const int64_t zonesAcross = int64_t(image.Width()) / zone;  // a negative size gives no zones
    const int64_t zonesDown = int64_t(image.Height()) / zone;

    int32_t result = 0;
    for (int64_t r = 0; r <= zonesDown; ++r) {
        for (int64_t c = 0; c <= zonesAcross; ++c) {
            // The closed square [x0, x0 + zone] x [y0, y0 + zone]: neighbouring
            // zones share a border, whose specks go to the zone left or above.
            const int64_t x0 = c * zone, y0 = r * zone;
            TBlobList inZone;
            int32_t k = 0;
            while (k < specks.Count()) {
                const TRect& s = specks.Item(k).Rect;
                if (s.Left >= x0 && s.Top >= y0 && s.Right <= x0 + zone && s.Bottom <= y0 + zone) {
                    inZone.AddRect(s, 0, 0, 0);
                    specks.Delete(k);
                } else if (s.Top > y0 + zone) {
                    break;
                } else {
                    ++k;
                }
            }
            if (inZone.Count() >= MinPoints) {
                for (int32_t i = 0; i < inZone.Count(); ++i) image.FillRect(inZone.Item(i).Rect, white);
                result += inZone.Count();
            }
        }
    }
    return result;
}

}  // namespace dotpurge
