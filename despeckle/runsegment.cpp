// The run labeller.
//
// Each row is cut into runs of ink a word at a time (count of leading or
// trailing zeros finds the next change). A run joins every run of the row
// above that it touches, sideways or diagonally: their columns overlap once
// widened by one. Blobs are union-find sets over a table that holds only the
// blobs of the row above and of the current row: after each row the table is
// compacted to the blobs that the row continues, and every other blob is
// complete and handed out. A blob carries its box, its pixel count, the sums
// of its pixels' coordinates and the position of its first pixel in the
// column-by-column scan, which is the smallest (X, Y) among the starts of its
// runs.
#include "runsegment.h"

#include <algorithm>
#include <new>

#include "errors.h"

namespace dotpurge {

bool TBlobFilter::Keeps(const TRunBlob& blob) const {
    const int64_t n = blob.Count;
    if (n < std::max(0, PMin) || (SizeFilter && n > PMax)) return false;
    const int64_t width = int64_t(blob.Rect.Right) - blob.Rect.Left + 1;
    const int64_t height = int64_t(blob.Rect.Bottom) - blob.Rect.Top + 1;
    if (width < WMin || height < HMin) return false;
    return !(SizeFilter && (width > WMax || height > HMax));
}

namespace {

constexpr uint32_t kNone = UINT32_MAX;

struct TRun {
    int32_t Start, End;  // columns, both included
    uint32_t Label;      // blob table index
};

struct TComp {
    uint32_t Parent;
    uint32_t Next;  // index in the next row's table; kNone until given one
    int32_t MaxX, MinY, MaxY;
    uint64_t Key;  // scan position of the first pixel, X in the high half
    int64_t Count, SumX, SumY;
};

inline uint64_t ScanKey(int32_t x, int32_t y) { return uint64_t(uint32_t(x)) << 32 | uint32_t(y); }

// Sum of the columns from `start` to `end`: (start + end) * length is even.
inline int64_t ColumnSum(int32_t start, int32_t end) {
    return (int64_t(start) + end) * (int64_t(end) - start + 1) / 2;
}

class TLabeller {
  public:
    TLabeller(uint32_t width, const TBlobFilter& filter, TRunBlobSink& sink)
        : FWidth(int32_t(width)), FFilter(filter), FSink(sink) {
        // Everything is allocated here: a row has at most (width + 1) / 2
        // runs, and the table at most the blobs of two rows. Once the rows
        // are read nothing can fail, so a sink that paints never stops
        // half-way.
        const size_t maxRuns = size_t(width) / 2 + 1;
        FPrev.resize(maxRuns);
        FCur.resize(maxRuns);
        FTable.reserve(2 * maxRuns);
        FNext.reserve(2 * maxRuns);
    }

    void AddRow(const uint64_t* words, size_t count, int32_t y, TBitOrder order) {
        if (order == TBitOrder::MsbFirst)
            ExtractRuns<true>(words, count);
        else
            ExtractRuns<false>(words, count);
        if (FCurCount == 0 && FTable.empty()) {
            FPrevCount = 0;
            return;
        }
        Connect(y);
        Compact();
    }

    // Hands out the blobs that the last row touched.
    void Finish() {
        for (size_t i = 0; i < FTable.size(); ++i)
            if (FTable[i].Parent == i) Emit(FTable[i]);
        FTable.clear();
    }

  private:
    template <bool Msb>
    static uint64_t Toward(uint64_t w, int p) {
        return Msb ? w << p : w >> p;
    }
    template <bool Msb>
    static int FirstSet(uint64_t w) {
        return Msb ? __builtin_clzll(w) : __builtin_ctzll(w);
    }

    template <bool Msb>
    void ExtractRuns(const uint64_t* words, size_t count) {
        TRun* runs = FCur.data();
        size_t n = 0;
        bool open = false;
        int32_t start = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t w = words[i];
            if (w == (open ? ~uint64_t(0) : 0)) continue;  // no change in this word
            const int32_t base = int32_t(i * 64);
            int p = 0;  // bits of the word already looked at
            for (;;) {
                if (!open) {
                    const uint64_t t = Toward<Msb>(w, p);
                    if (t == 0) break;
                    p += FirstSet<Msb>(t);
                    start = base + p;
                    open = true;
                } else {
                    const uint64_t t = Toward<Msb>(~w, p);
                    if (t == 0) break;
                    p += FirstSet<Msb>(t);
                    runs[n++] = TRun{start, base + p - 1, kNone};
                    open = false;
                }
            }
        }
        if (open) runs[n++] = TRun{start, FWidth - 1, kNone};
        FCurCount = n;
    }

    uint32_t Find(uint32_t i) {
        TComp* t = FTable.data();
        while (t[i].Parent != i) {
            t[i].Parent = t[t[i].Parent].Parent;
            i = t[i].Parent;
        }
        return i;
    }

    // Joins two roots; the larger blob stays the root.
    uint32_t Union(uint32_t a, uint32_t b) {
        TComp* t = FTable.data();
        if (t[b].Count > t[a].Count) std::swap(a, b);
        TComp& r = t[a];
        const TComp& o = t[b];
        r.Count += o.Count;
        r.SumX += o.SumX;
        r.SumY += o.SumY;
        r.MaxX = std::max(r.MaxX, o.MaxX);
        r.MinY = std::min(r.MinY, o.MinY);
        r.MaxY = std::max(r.MaxY, o.MaxY);
        r.Key = std::min(r.Key, o.Key);
        t[b].Parent = a;
        return a;
    }

    void Connect(int32_t y) {
        const TRun* prev = FPrev.data();
        const size_t prevCount = FPrevCount;
        size_t j = 0;
        for (size_t c = 0; c < FCurCount; ++c) {
            TRun& run = FCur[c];
            // Runs above that end left of this run's reach touch no later run.
            while (j < prevCount && prev[j].End + 1 < run.Start) ++j;
            uint32_t root = kNone;
            for (size_t k = j; k < prevCount && prev[k].Start <= run.End + 1; ++k) {
                const uint32_t r = Find(prev[k].Label);
                root = root == kNone ? r : (r == root ? root : Union(root, r));
            }
            const int64_t length = int64_t(run.End) - run.Start + 1;
            if (root == kNone) {
                root = uint32_t(FTable.size());
                FTable.push_back(TComp{root, kNone, run.End, y, y, ScanKey(run.Start, y), length,
                                       ColumnSum(run.Start, run.End), int64_t(y) * length});
            } else {
                TComp& r = FTable[root];
                r.Count += length;
                r.SumX += ColumnSum(run.Start, run.End);
                r.SumY += int64_t(y) * length;
                r.MaxX = std::max(r.MaxX, run.End);
                r.MaxY = y;
                r.Key = std::min(r.Key, ScanKey(run.Start, y));
            }
            run.Label = root;
        }
    }

    // Keeps the blobs that this row continues, renumbered in the order of
    // their runs, and hands out every other blob: it is complete.
    void Compact() {
        FNext.clear();
        for (size_t c = 0; c < FCurCount; ++c) {
            TRun& run = FCur[c];
            TComp& root = FTable[Find(run.Label)];
            if (root.Next == kNone) {
                root.Next = uint32_t(FNext.size());
                FNext.push_back(root);
                FNext.back().Parent = root.Next;
                FNext.back().Next = kNone;
            }
            run.Label = root.Next;
        }
        for (size_t i = 0; i < FTable.size(); ++i) {
            const TComp& c = FTable[i];
            if (c.Parent == i && c.Next == kNone) Emit(c);
        }
        FTable.swap(FNext);
        FPrev.swap(FCur);
        FPrevCount = FCurCount;
    }

    void Emit(const TComp& c) {
        const TRunBlob blob{TRect{int32_t(c.Key >> 32), c.MinY, c.MaxX, c.MaxY}, c.Count, c.SumX,
                            c.SumY, c.Key};
        if (FFilter.Keeps(blob)) FSink.Blob(blob);
    }

    const int32_t FWidth;
    const TBlobFilter& FFilter;
    TRunBlobSink& FSink;
    std::vector<TRun> FPrev, FCur;
    size_t FPrevCount = 0, FCurCount = 0;
    std::vector<TComp> FTable, FNext;
};

class TCollector : public TRunBlobSink {
  public:
    void Blob(const TRunBlob& blob) override { Blobs.push_back(blob); }
    std::vector<TRunBlob> Blobs;
};

}  // namespace

void SegmentRuns(TInkRows& rows, const TBlobFilter& filter, TRunBlobSink& sink) {
    TLabeller labeller(rows.Width(), filter, sink);
    for (uint32_t y = 0; y < rows.Height(); ++y)
        labeller.AddRow(rows.Row(y), rows.WordsPerRow(), int32_t(y), rows.Order());
    labeller.Finish();
}

std::vector<TRunBlob> SegmentRunsInScanOrder(TInkRows& rows, const TBlobFilter& filter) {
    TCollector collector;
    SegmentRuns(rows, filter, collector);
    std::vector<TRunBlob>& blobs = collector.Blobs;
    std::sort(blobs.begin(), blobs.end(),
              [](const TRunBlob& a, const TRunBlob& b) { return a.ScanKey < b.ScanKey; });
    return std::move(blobs);
}

void SegmentRunsToList(TInkRows& rows, const TBlobFilter& filter, TBlobList& list) {
    for (const TRunBlob& b : SegmentRunsInScanOrder(rows, filter)) {
        // The reference's point list of such a blob could not be held either.
        if (b.Count > INT32_MAX) throw std::bad_alloc();
        const double n = double(b.Count);
        list.AddRect(b.Rect, int32_t(b.Count), RoundHalfEven(double(b.SumX) / n),
                     RoundHalfEven(double(b.SumY) / n));
    }
}

void FastSegmentBlob2(const TDIB& image, int32_t WMin, int32_t HMin, int32_t PMin, int32_t WMax,
                      int32_t HMax, int32_t PMax, TBlobList& list) {
    if (image.PixelFormat() != pf1bit) RaiseError(ErrorKind::Need1Bit, kNeed1BitMessage);
    TInkRows rows(image, image.GetBlackValue());
    TBlobFilter filter;
    filter.SizeFilter = true;
    filter.WMin = WMin, filter.HMin = HMin, filter.PMin = PMin;
    filter.WMax = WMax, filter.HMax = HMax, filter.PMax = PMax;
    SegmentRunsToList(rows, filter, list);
}

void FastSegmentBlob(const TDIB& image, int32_t WMin, int32_t HMin, int32_t PMin, TBlobList& list,
                     int64_t Color) {
    if (image.PixelFormat() != pf1bit) RaiseError(ErrorKind::Need1Bit, kNeed1BitMessage);
    const uint32_t ink = Color == -1 ? image.GetBlackValue() : static_cast<uint32_t>(Color);
    TInkRows rows(image, ink);
    TBlobFilter filter;
    filter.SizeFilter = false;
    filter.WMin = WMin, filter.HMin = HMin, filter.PMin = PMin;
    SegmentRunsToList(rows, filter, list);
}

void FillRect1(TDIB& image, const TRect& rect, uint32_t color) {
    const int64_t width = image.Width(), height = image.Height();
    const int64_t left = std::max<int64_t>(0, std::min(rect.Left, rect.Right));
    const int64_t right = std::min<int64_t>(std::max(rect.Left, rect.Right), width - 1);
    const int64_t top = std::max<int64_t>(0, std::min(rect.Top, rect.Bottom));
    const int64_t bottom = std::min<int64_t>(std::max(rect.Top, rect.Bottom), height - 1);
    if (left > right || top > bottom) return;
    const size_t firstByte = size_t(left) / 8, lastByte = size_t(right) / 8;
    const BYTE firstMask = BYTE(0xFF >> (left % 8));
    const BYTE lastMask = BYTE(0xFF << (7 - right % 8));
    const BYTE fill = color != 0 ? 0xFF : 0x00;
    for (int64_t y = top; y <= bottom; ++y) {
        BYTE* row = image.LineBits(uint32_t(y));
        if (firstByte == lastByte) {
            const BYTE mask = firstMask & lastMask;
            row[firstByte] = BYTE((row[firstByte] & ~mask) | (fill & mask));
            continue;
        }
        row[firstByte] = BYTE((row[firstByte] & ~firstMask) | (fill & firstMask));
        for (size_t b = firstByte + 1; b < lastByte; ++b) row[b] = fill;
        row[lastByte] = BYTE((row[lastByte] & ~lastMask) | (fill & lastMask));
    }
}

}  // namespace dotpurge
