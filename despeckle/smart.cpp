// Smart speck removal: blobs near each other in a horizontal band are chained
// into groups, and a group made only of small blobs is painted as a whole.
//
// The fast path finds the blobs with the run labeller and keeps them as
// rectangles. Chaining asks an index of bands of rows for the groups that may
// meet a blob, instead of comparing it with every group made so far; a group
// finds its members in a grid of cells over the blobs, instead of walking the
// blob list sorted again by Top. The groups, their members and the count are
// those of the literal procedure (DespeckleSmartLiteral).
#include <algorithm>
#include <cstdlib>

#include "dibunit.h"
#include "errors.h"
#include "inkrows.h"
#include "listsort.h"
#include "rects.h"
#include "reference.h"
#include "runsegment.h"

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

// The reach that chains blobs and the largest noise, from the image's
// resolution where they are not given.
struct SmartSettings {
    int32_t gap;
    NoiseSize noise;
    SmartSettings(const TDIB& image, int32_t maxNoiseWidth, int32_t maxNoiseHeight) {
        // Half a centimetre: the reach that chains blobs of one line of text.
        gap = RoundHalfEven(image.XResolution() / kCentimetre) / 2;
        if (gap == 0) gap = kUnknownResolutionGap;
        // One millimetre: the largest noise.
        if (maxNoiseWidth <= 0) {
            maxNoiseWidth = RoundHalfEven(image.XResolution() / kMillimetre);
            if (maxNoiseWidth == 0) maxNoiseWidth = kUnknownResolutionNoise;
        }
        if (maxNoiseHeight <= 0) {
            maxNoiseHeight = RoundHalfEven(image.YResolution() / kMillimetre);
            if (maxNoiseHeight == 0) maxNoiseHeight = kUnknownResolutionNoise;
        }
        noise = NoiseSize{maxNoiseWidth, maxNoiseHeight};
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

// ---------------------------------------------------------------------------
// Fast path

// Groups by bands of rows: each band lists, in the order the groups were
// made, the groups whose rows reach into it. Blobs come by growing Left, so a
// group that ends left of a blob's reach can meet no later blob and leaves
// the lists as it is met.
class TGroupIndex {
  public:
    explicit TGroupIndex(uint32_t height) : FBands(size_t(height) / kBandRows + 1) {}

    // The first group that meets `reach` (whose rows are the blob's), or -1.
    int32_t FirstMeeting(const TRect& reach, const std::vector<TRect>& groups) {
        int32_t best = -1;
        for (int32_t band = BandOf(reach.Top); band <= BandOf(reach.Bottom); ++band) {
            std::vector<int32_t>& list = FBands[size_t(band)];
            size_t keep = 0, k = 0;
            for (; k < list.size() && (best < 0 || list[k] < best); ++k) {
                const TRect& g = groups[size_t(list[k])];
                if (g.Right < reach.Left) continue;  // behind every later blob
                list[keep++] = list[k];
                if (RectsMeet(reach, g)) {
                    best = list[k];
                    ++k;
                    break;
                }
            }
            list.erase(list.begin() + ptrdiff_t(keep), list.begin() + ptrdiff_t(k));
        }
        return best;
    }

    // Group `g` now spans rows `top` to `bottom` (before: `oldTop` to
    // `oldBottom`, or nothing when it is new).
    void Cover(int32_t g, int32_t top, int32_t bottom, int32_t oldTop, int32_t oldBottom, bool isNew) {
        for (int32_t band = BandOf(top); band <= BandOf(bottom); ++band) {
            if (!isNew && band >= BandOf(oldTop) && band <= BandOf(oldBottom)) continue;
            std::vector<int32_t>& list = FBands[size_t(band)];
            list.insert(std::lower_bound(list.begin(), list.end(), g), g);
        }
    }

  private:
    static constexpr int32_t kBandRows = 32;
    static int32_t BandOf(int32_t y) { return y / kBandRows; }
    std::vector<std::vector<int32_t>> FBands;
};

// Each blob joins the first group, in the order they were made, that its
// rectangle widened by `widen` columns on both sides meets.
std::vector<TRect> ChainGroupsIndexed(const std::vector<TRect>& blobs, int32_t widen, uint32_t height) {
    std::vector<TRect> groups;
    TGroupIndex index(height);
    for (const TRect& rect : blobs) {
        const int32_t g = index.FirstMeeting(Widened(rect, widen, 0), groups);
        if (g >= 0) {
            const TRect old = groups[size_t(g)];
            groups[size_t(g)] = RectUnion(old, rect);
            index.Cover(g, groups[size_t(g)].Top, groups[size_t(g)].Bottom, old.Top, old.Bottom, false);
        } else {
            groups.push_back(rect);
            index.Cover(int32_t(groups.size() - 1), rect.Top, rect.Bottom, 0, 0, true);
        }
    }
    return groups;
}

// The blobs by square cells: a blob is listed in every cell that its
// rectangle covers, all lists in one array.
class TBlobGrid {
  public:
    TBlobGrid(const std::vector<TRect>& blobs, uint32_t width, uint32_t height)
        : FBlobs(blobs), FColumns(int32_t(width / kCell + 1)), FRows(int32_t(height / kCell + 1)) {
        FStart.assign(size_t(FColumns) * size_t(FRows) + 1, 0);
        for (const TRect& b : blobs)
            ForCells(b, [&](size_t cell) { ++FStart[cell + 1]; });
        for (size_t i = 1; i < FStart.size(); ++i) FStart[i] += FStart[i - 1];
        FEntries.resize(FStart.back());
        std::vector<size_t> fill(FStart.begin(), FStart.end() - 1);
        for (size_t i = 0; i < blobs.size(); ++i)
            ForCells(blobs[i], [&](size_t cell) { FEntries[fill[cell]++] = int32_t(i); });
    }

    // Calls `visit(index)` once for every blob that meets `area`.
    template <typename Visit>
    void ForMeeting(const TRect& area, Visit visit) const {
        ForCells(area, [&](size_t cell) {
            for (size_t e = FStart[cell]; e < FStart[cell + 1]; ++e) {
                const TRect& b = FBlobs[size_t(FEntries[e])];
                if (!RectsMeet(b, area)) continue;
                // A blob listed in several cells counts in the cell that
                // holds the top-left corner of its overlap with the area.
                if (CellOf(std::max(b.Left, area.Left), std::max(b.Top, area.Top)) == cell)
                    visit(FEntries[e]);
            }
        });
    }

  private:
    static constexpr int32_t kCell = 64;

    size_t CellOf(int32_t x, int32_t y) const {
        return size_t(std::clamp(y / kCell, 0, FRows - 1)) * size_t(FColumns) +
               size_t(std::clamp(x / kCell, 0, FColumns - 1));
    }
    template <typename Visit>
    void ForCells(const TRect& r, Visit visit) const {
        const int32_t c0 = std::clamp(r.Left, 0, INT32_MAX) / kCell, c1 = std::min(r.Right / kCell, FColumns - 1);
        const int32_t r0 = std::clamp(r.Top, 0, INT32_MAX) / kCell, r1 = std::min(r.Bottom / kCell, FRows - 1);
        for (int32_t row = r0; row <= r1; ++row)
            for (int32_t col = c0; col <= c1; ++col) visit(size_t(row) * size_t(FColumns) + size_t(col));
    }

    const std::vector<TRect>& FBlobs;
    int32_t FColumns, FRows;
    std::vector<size_t> FStart;
    std::vector<int32_t> FEntries;
};

int CompareLeftTop(const TRect& a, const TRect& b) {
    if (a.Left != b.Left) return a.Left < b.Left ? -1 : 1;
    return a.Top < b.Top ? -1 : (a.Top > b.Top ? 1 : 0);
}

}  // namespace

int32_t DespeckleSmartLiteral(TDIB& image, int32_t MaxNoiseWidth, int32_t MaxNoiseHeight,
                              bool RemoveInLinePoints) {
    if (image.PixelFormat() != pf1bit) RaiseError(ErrorKind::Need1Bit, kNeed1BitMessage);
    int32_t result = 0;
    const SmartSettings settings(image, MaxNoiseWidth, MaxNoiseHeight);
    const int32_t gap = settings.gap;
    const NoiseSize noise = settings.noise;

    TBlobList blobs;
    image.SegmentBlob(ctFull, 0, 0, 0, &blobs, image.GetBlackValue());
    blobs.SortByXY();

    TBlobList groups;
    ChainGroups(blobs, gap / 2, groups);

    const uint32_t white = image.GetWhiteValue();
    for (int32_t g = 0; g < groups.Count(); ++g) {
        const TRect group = groups.Item(g).Rect;
        TBlobList members;
        CollectMembers(blobs, group, members);
        int32_t large = 0;
        for (int32_t m = 0; m < members.Count(); ++m)
            if (!noise.IsSmall(members.Item(m).Rect)) ++large;
        if (large == 0) {
            result += FillBlobRange(image, members, 0, members.Count() - 1, white);
            continue;
        }
        TagAndMerge(members, noise, (group.Top + group.Bottom) / 2, (gap / 2) / 2);
        if (RemoveInLinePoints) result += RemoveInLineRuns(image, members, white);
    }
    return result;
}

// With RemoveInLinePoints the order of the members decides which runs of
// dots are painted, and that order comes from the blob list sorted again for
// every group: that case takes the literal procedure. Without it, a group
// with no large member paints all its members and a group with one paints
// nothing, so only the sets of members matter.
int32_t TDIB::DespeckleSmart(int32_t MaxNoiseWidth, int32_t MaxNoiseHeight, bool RemoveInLinePoints) {
    if (RemoveInLinePoints)
        return DespeckleSmartLiteral(*this, MaxNoiseWidth, MaxNoiseHeight, RemoveInLinePoints);
    if (FPixelFormat != pf1bit) RaiseError(ErrorKind::Need1Bit, kNeed1BitMessage);
    const SmartSettings settings(*this, MaxNoiseWidth, MaxNoiseHeight);

    std::vector<TRect> blobs;
    {
        TInkRows rows(*this, GetBlackValue());
        TBlobFilter all;
        all.SizeFilter = false;
        const std::vector<TRunBlob> found = SegmentRunsInScanOrder(rows, all);
        blobs.reserve(found.size());
        for (const TRunBlob& b : found) blobs.push_back(b.Rect);
    }
    ListQuickSort(blobs, CompareLeftTop);  // the blob list's SortByXY
    const std::vector<TRect> groups = ChainGroupsIndexed(blobs, settings.gap / 2, Height());

    const TBlobGrid grid(blobs, Width(), Height());
    const uint32_t white = GetWhiteValue();
    int32_t result = 0;
    std::vector<int32_t> members;
    for (const TRect& group : groups) {
        members.clear();
        bool large = false;
        grid.ForMeeting(group, [&](int32_t b) {
            members.push_back(b);
            large = large || !settings.noise.IsSmall(blobs[size_t(b)]);
        });
        if (large) continue;
        for (int32_t b : members) FillRect1(*this, blobs[size_t(b)], white);
        result += int32_t(members.size());
    }
    return result;
}

}  // namespace dotpurge
