// The removers as literal pixel-by-pixel procedures: the reference that the
// fast paths of TDIB::Despeckle, DespeckleSmart, DespeckleUsingZones and
// DespeckleCrimmins reproduce pixel for pixel and count for count. Tests and
// the benchmark compare the two; the library's exports use the fast paths.
#pragma once

#include <cstdint>

#include "dibunit.h"

namespace dotpurge {

// A full thresholded copy for deeper images, the breadth-first scan with its
// mask and point lists, then the boxes painted in list order.
int32_t DespeckleLiteral(TDIB& image, int32_t WMax, int32_t HMax);

// Every blob with its point list, chaining that compares each blob with every
// group made so far, and the blob list sorted again by Top for every group.
int32_t DespeckleSmartLiteral(TDIB& image, int32_t MaxNoiseWidth, int32_t MaxNoiseHeight,
                              bool RemoveInLinePoints);

// The specks sorted by Top and taken out of the list zone by zone.
int32_t DespeckleUsingZonesLiteral(TDIB& image, int32_t WMax, int32_t HMax, int32_t MinPoints,
                                   int32_t ZoneSize);

// 32 passes per iteration, each pixel checking which neighbours exist and
// dispatching on the rule.
void DespeckleCrimminsLiteral(TDIB& image, int32_t Iterations);

}  // namespace dotpurge
