// The run labeller: 8-connected blobs of ink found on packed rows a word at a
// time, joined run against run, with no per-pixel label plane and no point
// lists.
//
// It finds the same blobs as TDIB::SegmentBlob2 and TDIB::SegmentBlob with
// the same boxes, pixel counts and centroids, and the same filters. Blobs are
// handed out as soon as they are complete (when a row no longer continues
// them), which is not the scan order; SegmentRunsToList sorts them into the
// order of the column-by-column scan: by the smallest X of the blob, then by
// the smallest Y among its pixels at that X.
//
// The working set is two rows of runs and the blobs that touch them.
#pragma once

#include <cstdint>
#include <vector>

#include "dibunit.h"
#include "inkrows.h"

namespace dotpurge {

// One complete blob.
struct TRunBlob {
    TRect Rect;        // bounding box, Right and Bottom included
    int64_t Count;     // pixels
    int64_t SumX;      // sum of the pixels' X
    int64_t SumY;      // sum of the pixels' Y
    uint64_t ScanKey;  // (smallest X) << 32 | (smallest Y at that X)
};

// The filters of the two segmentation methods. With SizeFilter (SegmentBlob2)
// a blob is kept when its pixel count lies in [max(0, PMin), PMax] and its
// size in [WMin, WMax] x [HMin, HMax]; without (SegmentBlob), when it has at
// least max(0, PMin) pixels and is at least WMin x HMin.
struct TBlobFilter {
    bool SizeFilter = true;
    int32_t WMin = 0, HMin = 0, PMin = 0;
    int32_t WMax = INT32_MAX, HMax = INT32_MAX, PMax = INT32_MAX;

    bool Keeps(const TRunBlob& blob) const;
};

// Receives the blobs that pass the filter, as they complete. A blob is handed
// out after the last row that it touches has been read and before any row
// below that one is read: the sink may paint over the blob's rows.
class TRunBlobSink {
  public:
    virtual ~TRunBlobSink() = default;
    virtual void Blob(const TRunBlob& blob) = 0;
};

// Segments the ink of `rows` and hands every blob that passes `filter` to
// `sink`. Allocation failures raise std::bad_alloc.
void SegmentRuns(TInkRows& rows, const TBlobFilter& filter, TRunBlobSink& sink);

// The blobs of `rows` that pass `filter`, in scan order.
std::vector<TRunBlob> SegmentRunsInScanOrder(TInkRows& rows, const TBlobFilter& filter);

// The blobs of `rows` that pass `filter`, in scan order, appended to `list`
// as items with Rect, Wheight and the centroids; Points stay empty.
void SegmentRunsToList(TInkRows& rows, const TBlobFilter& filter, TBlobList& list);

// Run-labeller counterparts of TDIB::SegmentBlob2 and TDIB::SegmentBlob
// (ctFull), with the same checks and messages; the items carry no points.
void FastSegmentBlob2(const TDIB& image, int32_t WMin, int32_t HMin, int32_t PMin, int32_t WMax,
                      int32_t HMax, int32_t PMax, TBlobList& list);
void FastSegmentBlob(const TDIB& image, int32_t WMin, int32_t HMin, int32_t PMin, TBlobList& list,
                     int64_t Color);

// Paints `rect` (clipped to the image) with `color` in a 1-bit image, a byte
// at a time inside the rows; the same pixels as TDIB::FillRect.
void FillRect1(TDIB& image, const TRect& rect, uint32_t color);

}  // namespace dotpurge
