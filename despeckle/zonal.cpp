// Zonal speck removal: specks are painted only in square zones that hold at
// least a given number of them.
#include "dibunit.h"
#include "errors.h"

namespace dotpurge {

int32_t TDIB::DespeckleUsingZones(int32_t WMax, int32_t HMax, int32_t MinPoints, int32_t ZoneSize) {
    const uint32_t white = GetWhiteValue();
    TBlobList specks;
    SegmentBlob2(0, 0, 0, WMax, HMax, INT32_MAX, &specks);
    specks.SortByY();

    if (ZoneSize == 0) RaiseError(ErrorKind::Division, "Division by zero");
    const int64_t zone = ZoneSize;
    const int64_t zonesAcross = int64_t(Width()) / zone;  // a negative size gives no zones
    const int64_t zonesDown = int64_t(Height()) / zone;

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
                for (int32_t i = 0; i < inZone.Count(); ++i) FillRect(inZone.Item(i).Rect, white);
                result += inZone.Count();
            }
        }
    }
    return result;
}

}  // namespace dotpurge
