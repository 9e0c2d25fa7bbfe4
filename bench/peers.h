// The peers' closest equivalents of size-based speck removal, each on the
// same drawing in its own image type: every 8-connected blob of ink whose
// bounding box is at most WMax x HMax pixels is cleared to paper.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drawgen.h"

namespace bench {

// A peer's working image: Reset() restores the drawing (not timed), Run()
// removes the specks and returns how many it removed.
class PeerSpecks {
  public:
    virtual ~PeerSpecks() = default;
    virtual void Reset() = 0;
    virtual int64_t Run(int wmax, int hmax) = 0;
};

// Leptonica: pixConnCompBB with 8-connectivity on a 1-bit Pix, then the small
// boxes cleared with a raster operation.
std::unique_ptr<PeerSpecks> LeptonicaSpecks(const drawgen::Sheet& sheet);

// OpenCV, one thread: the image made binary (1 bit: unpacked to bytes; 8 bits:
// threshold at 0; 24 bits: inRange of the colours whose gray is 0), then
// connectedComponentsWithStats with 8-connectivity and the labelling
// algorithm `ccltype` (cv::CCL_BBDT, cv::CCL_SPAGHETTI), then the small boxes
// cleared in the image of that depth.
std::unique_ptr<PeerSpecks> OpenCvSpecks(const drawgen::Sheet& sheet, int depth, int ccltype);

// "leptonica 1.82.0, opencv 4.6.0"
std::string PeerVersions();

}  // namespace bench
