// The blob list's quicksort over a plain array of values, for the fast paths
// that keep rectangles instead of blob items. It makes exactly the exchanges
// that TBlobList's sort makes on the same order of keys, so items with equal
// keys end up where the list would put them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace dotpurge {

// `compare(a, b)` is negative, zero or positive like the list's comparisons.
template <typename T, typename Compare>
void ListQuickSort(std::vector<T>& items, Compare compare) {
    if (items.size() < 2) return;
    struct Sorter {
        std::vector<T>& items;
        Compare& compare;
        void Sort(int64_t L, int64_t R) {
            int64_t i;
            do {
                i = L;
                int64_t j = R;
                // The list's pivot is the item itself, which exchanges of
                // references do not move: a copy of the value here.
                const T pivot = items[size_t(L + (R - L) / 2)];
                do {
                    while (compare(items[size_t(i)], pivot) < 0) ++i;
                    while (compare(items[size_t(j)], pivot) > 0) --j;
                    if (i <= j) {
                        if (i != j) std::swap(items[size_t(i)], items[size_t(j)]);
                        ++i;
                        --j;
                    }
                } while (i <= j);
                if (L < j) Sort(L, j);
                L = i;
            } while (i < R);
        }
    };
    Sorter{items, compare}.Sort(0, int64_t(items.size()) - 1);
}

}  // namespace dotpurge
