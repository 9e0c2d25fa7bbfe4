// Element lists, point lists and the owning blob list with its sort orders.
#include <cstdlib>
#include <cstring>
#include <new>

#include "dibunit.h"
#include "errors.h"

namespace dotpurge {

namespace {

// Shared by Insert and ElementAt. It is marked noreturn, so code after a failed bounds check never
// runs with a bad index.
[[noreturn]] void RaiseIndexError() { RaiseError(ErrorKind::Internal, "Index out of bounds!"); }

}  // namespace

// ---------------------------------------------------------------------------
// TElementsList

TElementsList::TElementsList(int32_t elementSize) : FElementSize(elementSize) {}

// Clear releases the buffer, so the destructor needs no other cleanup.
TElementsList::~TElementsList() { Clear(); }

// Clear gives back the whole buffer instead of keeping the capacity. A cleared list holds no
// memory, and the next Insert allocates again; free on a null buffer does nothing.
void TElementsList::Clear() {
    std::free(FElementsBuffer);
    FElementsBuffer = nullptr;
    FElementsCapacity = 0;
    FElementsCount = 0;
}

// Returns the count after the insert, which is the new element's index plus one: the first Add on
// an empty list returns 1.
int32_t TElementsList::Add(const void* item) {
    Insert(FElementsCount, item);
    return FElementsCount;
}

// A position equal to the count appends. Any larger or negative position raises before the buffer
// is touched.
void TElementsList::Insert(int32_t position, const void* item) {
    if (position < 0 || position > FElementsCount) RaiseIndexError();
    if (FElementsCount == FElementsCapacity) {
        // Grow by a tenth, at least 8 elements: O(n) copying for n elements.
        const int64_t capacity = int64_t(FElementsCapacity) + std::max(8, FElementsCount / 10);
        // Capacity is checked in 64 bits before it is narrowed. If realloc fails, the old buffer
        // stays valid, so a throw leaves the list unchanged.
        if (capacity > INT32_MAX) throw std::bad_alloc();
        void* buffer = std::realloc(FElementsBuffer, SIZE_T(capacity) * SIZE_T(FElementSize));
        if (buffer == nullptr) throw std::bad_alloc();
        FElementsBuffer = static_cast<BYTE*>(buffer);
        FElementsCapacity = static_cast<int32_t>(capacity);
    }
    BYTE* at = FElementsBuffer + SIZE_T(position) * SIZE_T(FElementSize);
    // The elements from `position` on move up one slot. The ranges overlap, so memmove is needed;
    // when appending, zero bytes move.
    std::memmove(at + FElementSize, at, SIZE_T(FElementsCount - position) * SIZE_T(FElementSize));
    // Copies exactly FElementSize bytes from `item`, so the caller's item must be at least that
    // large.
    std::memcpy(at, item, SIZE_T(FElementSize));
    ++FElementsCount;
}

// The copy's capacity is exactly the source's count, not the source's capacity. An empty source
// leaves the buffer null. The element size is taken from the source too.
void TElementsList::Assign(const TElementsList& source) {
    Clear();
    FElementSize = source.FElementSize;
    if (source.FElementsCount != 0) {
        const SIZE_T bytes = SIZE_T(source.FElementsCount) * SIZE_T(FElementSize);
        FElementsBuffer = static_cast<BYTE*>(std::malloc(bytes));
        if (FElementsBuffer == nullptr) throw std::bad_alloc();
        std::memcpy(FElementsBuffer, source.FElementsBuffer, bytes);
        FElementsCapacity = source.FElementsCount;
    }
    FElementsCount = source.FElementsCount;
}

const BYTE* TElementsList::ElementAt(int32_t index) const {
    if (index < 0 || index >= FElementsCount) RaiseIndexError();
    // The pointer goes into the buffer and is no longer valid once a later Insert reallocates it.
    return FElementsBuffer + SIZE_T(index) * SIZE_T(FElementSize);
}

// ---------------------------------------------------------------------------
// TPointElementsList

int32_t TPointElementsList::Add(int32_t X, int32_t Y, bool Examined) {
    const TPointItem point{X, Y, Examined};
    // GetPoint reads sizeof(TPointItem) bytes back, so this list's element size must match that
    // struct.
    return TElementsList::Add(&point);
}

TPointItem TPointElementsList::GetPoint(int32_t index) const {
    TPointItem point;
    // The point is copied out by value, so the result stays valid after the list grows or is
    // cleared.
    std::memcpy(&point, ElementAt(index), sizeof point);
    return point;
}

// ---------------------------------------------------------------------------
// TBlobList

TBlobItem& TBlobList::Item(int32_t index) const {
    // The list holds pointers, so a const method can still hand out a mutable item.
    if (index < 0 || index >= Count()) RaiseError(ErrorKind::Internal, "List index out of bounds");
    return *FItems[SIZE_T(index)];
}

void TBlobList::Clear() {
    // The list owns every item it holds. Clear deletes them all before dropping the pointers.
    for (TBlobItem* item : FItems) delete item;
    FItems.clear();
}

int32_t TBlobList::AddBlob(TBlobItem* item, bool localCopy) {
    // With localCopy false, the list takes ownership of `item`. With localCopy true, a deep copy
    // is added field by field, its Points through Assign, and the caller keeps `item`.
    if (!localCopy) return AddBlob(std::unique_ptr<TBlobItem>(item));
    auto copy = std::make_unique<TBlobItem>();
    copy->Rect = item->Rect;
    copy->Tag = item->Tag;
    copy->Wheight = item->Wheight;
    copy->XCentroid = item->XCentroid;
    copy->YCentroid = item->YCentroid;
    copy->Points.Assign(item->Points);
    return AddBlob(std::move(copy));
}

int32_t TBlobList::AddBlob(std::unique_ptr<TBlobItem> item) {
    FItems.push_back(item.get());  // may throw; the item is still the caller's then
    // The release happens only after push_back has succeeded, so ownership passes exactly once.
    item.release();
    // Returns the new item's index, unlike TElementsList::Add, which returns the count.
    return Count() - 1;
}

int32_t TBlobList::AddRect(const TRect& rect, int32_t wheight, int32_t xCentroid,
                           int32_t yCentroid) {
    // The item's Points list stays empty and its Tag keeps its default value.
    auto item = std::make_unique<TBlobItem>();
    item->Rect = rect;
    item->Wheight = wheight;
    item->XCentroid = xCentroid;
    item->YCentroid = yCentroid;
    return AddBlob(std::move(item));
}

void TBlobList::Delete(int32_t index) {
    // Item checks the index first, so a bad index raises before anything is deleted or erased.
    // Erase then moves every later item down one index.
    delete &Item(index);
    FItems.erase(FItems.begin() + index);
}

namespace {

// Differences are taken in 64 bits, so INT32_MAX minus INT32_MIN cannot overflow before the sign
// is taken.
int Sign(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

int CompareByX(const TBlobItem& a, const TBlobItem& b) { return Sign(int64_t(a.Rect.Left) - b.Rect.Left); }

int CompareByY(const TBlobItem& a, const TBlobItem& b) { return Sign(int64_t(a.Rect.Top) - b.Rect.Top); }

// Orders by Left, and Top breaks ties. Items equal in both compare as 0 and keep whatever order
// the quicksort gives them.
int CompareByXY(const TBlobItem& a, const TBlobItem& b) {
    const int byX = CompareByX(a, b);
    return byX != 0 ? byX : CompareByY(a, b);
}

}  // namespace

void TBlobList::SortByX() { Sort(CompareByX); }
void TBlobList::SortByY() { Sort(CompareByY); }
void TBlobList::SortByXY() { Sort(CompareByXY); }

void TBlobList::Sort(TCompare compare) {
    // Lists of 0 or 1 item are left untouched, so QuickSort always gets R greater than L.
    if (Count() > 1) QuickSort(0, Count() - 1, compare);
}

// The classic list quicksort: the middle item is the pivot, equal keys stop
// both scans, and the right part is handled by the loop. Callers rely on the
// exact order it gives to items with equal keys.
void TBlobList::QuickSort(int32_t L, int32_t R, TCompare compare) {
    // i is declared outside the loop because the outer loop's condition reads it.
    int32_t i;
    do {
        i = L;
        int32_t j = R;
        // The pivot is held by pointer, not by index, because swaps can move the pivot item. L +
        // (R - L) / 2 avoids overflowing L + R; for L = 0 and R = 4 the pivot is item 2.
        const TBlobItem* pivot = FItems[SIZE_T(L + (R - L) / 2)];
        do {
            while (compare(*FItems[SIZE_T(i)], *pivot) < 0) ++i;
            while (compare(*FItems[SIZE_T(j)], *pivot) > 0) --j;
            // Both scans stop at items equal to the pivot, so neither can run past the part being
            // sorted.
            if (i <= j) {
                if (i != j) std::swap(FItems[SIZE_T(i)], FItems[SIZE_T(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        // The left part recurses, and setting L = i lets the outer loop handle the right part [i,
        // R].
        if (L < j) QuickSort(L, j, compare);
        L = i;
    } while (i < R);
}

}  // namespace dotpurge
