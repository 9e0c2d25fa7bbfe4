// Smart speck removal: blobs near each other in a horizontal band are chained
// into groups, and a group made only of small blobs is painted as a whole.
#include <cstdlib>

#include "dibunit.h"
#include "errors.h"
#include "rects.h"

namespace dotpurge {

namespace {

constexpr double kCentimetre = 2.54;  // dots per inch / 2.54 = dots per centimetre
constexpr double kMillimetre = 25.4;  // dots per inch / 25.4 = dots per millimetre
constexpr int32_t kUnknownResolutionGap = 20;      // pixels
constexpr int32_t kUnknownResolutionNoise = 4;     // pixels

struct NoiseSize {
    int32_t width, height;
    bool IsSmall(const TRect& r) const {
        return std::abs(int64_t(r.Right) - r.Left) <= width &&
               std::abs(int64_t(r.Bottom) - r.Top) <= height;
    }
};

// Paints items AFirst to ALast of the list; returns how many that is.
int32_t FillBlobRange(TDIB& dib, const TBlobList& list, int32_t AFirst, int32_t ALast, uint32_t color) {
    for (int32_t i = AFirst; i <= ALast; ++i) dib.FillRect(list.Item(i).Rect, color);
    return ALast < AFirst ? 0 : ALast - AFirst + 1;
}

// Chains the blobs (sorted by Left, then Top) into groups: each blob joins the
// first group, in the order they were made, that its rectangle widened by
// `widen` columns on both sides meets. Groups never merge with each other.
void ChainGroups(const TBlobList& blobs, int32_t widen, TBlobList& groups) {
    for (int32_t b = 0; b < blobs.Count(); ++b) {
        const TRect& rect = blobs.Item(b).Rect;
        const TRect reach = Widened(rect, widen, 0);
        int32_t g = 0;
        while (g < groups.Count() && !RectsMeet(reach, groups.Item(g).Rect)) ++g;
        if (g < groups.Count())
            groups.Item(g).Rect = RectUnion(groups.Item(g).Rect, rect);
        else
            groups.AddRect(rect, 0, 0, 0);
    }
}

// Copies (rectangle only) of the blobs that meet `group`, sorted by Left then
// Top. The blob list is sorted by Top so that the walk can stop early.
void CollectMembers(TBlobList& blobs, const TRect& group, TBlobList& members) {
    blobs.SortByY();
    for (int32_t b = 0; b < blobs.Count(); ++b) {
        const TRect& rect = blobs.Item(b).Rect;
        if (RectsMeet(rect, group)) members.AddRect(rect, 0, 0, 0);
        if (rect.Top > group.Bottom) break;
    }
    members.SortByXY();
}

// Tags the members (0 large, 1 small in the upper half, 2 small in the lower
// half) and merges each small member into the first other member that its
// rectangle, widened by `widen` rows, meets.
void TagAndMerge(TBlobList& members, const NoiseSize& noise, int32_t mid, int32_t widen) {
    int32_t i = 0;
    while (i < members.Count()) {
        TBlobItem& m = members.Item(i);
        if (!noise.IsSmall(m.Rect)) {
            m.Tag = 0;
            ++i;
            continue;
        }
        m.Tag = m.Rect.Top < mid ? 1 : 2;
        const TRect reach = Widened(m.Rect, 0, widen);
        int32_t n = 0;
        while (n < members.Count() && (n == i || !RectsMeet(reach, members.Item(n).Rect))) ++n;
        if (n < members.Count()) {
            members.Item(n).Rect = RectUnion(members.Item(n).Rect, m.Rect);
            members.Delete(i);
        } else {
            ++i;
        }
    }
}

// Of a row of more than three small members in the lower half all but the
// first three are painted, of more than two in the upper half all but the
// first two. A run still open at the end of the list is kept.
int32_t RemoveInLineRuns(TDIB& dib, TBlobList& members, uint32_t white) {
    members.SortByX();
    int32_t result = 0, run1 = 0, run2 = 0;
    for (int32_t i = 0; i < members.Count(); ++i) {
        const int32_t tag = members.Item(i).Tag;
        const bool endsRun2 = tag != 2 && run2 > 3;
        const bool endsRun1 = tag != 1 && run1 > 2;
        if (endsRun2) result += FillBlobRange(dib, members, i - run2 + 3, i - 1, white);
        if (endsRun1) result += FillBlobRange(dib, members, i - run1 + 2, i - 1, white);
        run1 = tag == 1 ? run1 + 1 : 0;
        run2 = tag == 2 ? run2 + 1 : 0;
    }
    return result;
}

}  // namespace

int32_t TDIB::DespeckleSmart(int32_t MaxNoiseWidth, int32_t MaxNoiseHeight, bool RemoveInLinePoints) {
    if (FPixelFormat != pf1bit) RaiseError(ErrorKind::Need1Bit, kNeed1BitMessage);
    int32_t result = 0;
    // Half a centimetre: the reach that chains blobs of one line of text.
    int32_t gap = RoundHalfEven(XResolution() / kCentimetre) / 2;
    if (gap == 0) gap = kUnknownResolutionGap;
    // One millimetre: the largest noise.
    if (MaxNoiseWidth <= 0) {
        MaxNoiseWidth = RoundHalfEven(XResolution() / kMillimetre);
        if (MaxNoiseWidth == 0) MaxNoiseWidth = kUnknownResolutionNoise;
    }
    if (MaxNoiseHeight <= 0) {
        MaxNoiseHeight = RoundHalfEven(YResolution() / kMillimetre);
        if (MaxNoiseHeight == 0) MaxNoiseHeight = kUnknownResolutionNoise;
    }
    const NoiseSize noise{MaxNoiseWidth, MaxNoiseHeight};

    TBlobList blobs;
    SegmentBlob(ctFull, 0, 0, 0, &blobs, GetBlackValue());
    blobs.SortByXY();

    TBlobList groups;
    ChainGroups(blobs, gap / 2, groups);

    const uint32_t white = GetWhiteValue();
    for (int32_t g = 0; g < groups.Count(); ++g) {
        const TRect group = groups.Item(g).Rect;
        TBlobList members;
        CollectMembers(blobs, group, members);
        int32_t large = 0;
        for (int32_t m = 0; m < members.Count(); ++m)
            if (!noise.IsSmall(members.Item(m).Rect)) ++large;
        if (large == 0) {
            result += FillBlobRange(*this, members, 0, members.Count() - 1, white);
            continue;
        }
        TagAndMerge(members, noise, (group.Top + group.Bottom) / 2, (gap / 2) / 2);
        if (RemoveInLinePoints) result += RemoveInLineRuns(*this, members, white);
    }
    return result;
}

}  // namespace dotpurge
