/*
 * Removes small connected components from a sheet through Leptonica or OpenCV behind PeerSpecks.
 * Each constructor converts the sheet once into the library's own image as a master. Reset copies
 * the master into a working image. Run labels the working image's 8-connected ink, clears each
 * component whose bounding box fits within wmax by hmax and returns how many it cleared. Run
 * changes the working image, so Reset is needed before each repeat.
 */
#include "peers.h"

#include <leptonica/allheaders.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace bench {

namespace {

class Leptonica : public PeerSpecks {
  public:
    explicit Leptonica(const drawgen::Sheet& sheet) {
        master_ = pixCreate(sheet.width, sheet.height, 1);
        if (master_ == nullptr) throw std::runtime_error("pixCreate failed");
        // Leptonica keeps 1-bit rows as 32-bit words, first pixel in the top bit.
        l_uint32* data = pixGetData(master_);
        const l_int32 wpl = pixGetWpl(master_);
        for (int y = 0; y < sheet.height; ++y) {
            const std::uint8_t* row = sheet.bytes.data() + size_t(y) * sheet.stride;
            l_uint32* line = data + size_t(y) * size_t(wpl);
            // Byte b goes to word b/4 at shift 24, 16, 8 or 0, keeping the bit order: b = 5 lands
            // in word 1 at shift 16. The OR relies on pixCreate's zeroed data.
            for (size_t b = 0; b < sheet.stride; ++b)
                line[b / 4] |= l_uint32(row[b]) << (24 - 8 * (b % 4));
        }
        // The working copy starts equal to the master, so Run can follow construction without
        // Reset.
        work_ = pixCopy(nullptr, master_);
    }
    ~Leptonica() override {
        pixDestroy(&work_);
        pixDestroy(&master_);
    }
    void Reset() override { pixCopy(work_, master_); }
    int64_t Run(int wmax, int hmax) override {
        BOXA* boxes = pixConnCompBB(work_, 8);
        int64_t removed = 0;
        const l_int32 n = boxaGetCount(boxes);
        for (l_int32 i = 0; i < n; ++i) {
            l_int32 x, y, w, h;
            boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
            // A component is cleared only if both sides fit: with wmax = hmax = 3, a 2 x 5 box
            // stays.
            if (w > wmax || h > hmax) continue;
            // PIX_CLR sets the box's pixels to 0, white in a 1-bit pix.
            pixRasterop(work_, x, y, w, h, PIX_CLR, nullptr, 0, 0);
            ++removed;
        }
        boxaDestroy(&boxes);
        return removed;
    }

  private:
    PIX* master_ = nullptr;
    PIX* work_ = nullptr;
};

class OpenCv : public PeerSpecks {
  public:
    OpenCv(const drawgen::Sheet& sheet, int depth, int ccltype)
        : sheet_(sheet), depth_(depth), ccltype_(ccltype) {
        // Keeps the labeller on one thread, as the machine line reports one core used.
        cv::setNumThreads(1);
        switch (depth) {
            case 1: packed_ = sheet.bytes; break;
            case 8:
            case 24: {
                master_.create(sheet.height, sheet.width, depth == 8 ? CV_8UC1 : CV_8UC3);
                const int channels = depth / 8;
                for (int y = 0; y < sheet.height; ++y) {
                    std::uint8_t* row = master_.ptr<std::uint8_t>(y);
                    for (int x = 0; x < sheet.width; ++x)
                        std::memset(row + size_t(x) * size_t(channels), sheet.ink(x, y) ? 0 : 255, size_t(channels));
                }
                break;
            }
            default: throw std::invalid_argument("depth must be 1, 8 or 24");
        }
        Reset();
    }
    void Reset() override {
        if (depth_ == 1)
            work_ = packed_;
        else
            master_.copyTo(image_);
    }
    int64_t Run(int wmax, int hmax) override {
        cv::Mat binary, labels, stats, centroids;
        if (depth_ == 1) {
            // Unpack the bits to bytes of 0 and 255: the labellers need bytes.
            binary.create(sheet_.height, sheet_.width, CV_8UC1);
            for (int y = 0; y < sheet_.height; ++y) {
                const std::uint8_t* row = work_.data() + size_t(y) * sheet_.stride;
                std::uint8_t* out = binary.ptr<std::uint8_t>(y);
                for (int x = 0; x < sheet_.width; ++x)
                    out[x] = std::uint8_t(0 - ((row[x >> 3] >> (7 - (x & 7))) & 1));
            }
        } else if (depth_ == 8) {
            // With threshold 0 and the inverted mode, only pixels of exactly 0 become 255, so only
            // black counts as ink.
            cv::threshold(image_, binary, 0, 255, cv::THRESH_BINARY_INV);
        } else {
            // The colours whose gray is 0: blue 0 to 4, green 0, red 0 to 1.
            cv::inRange(image_, cv::Scalar(0, 0, 0), cv::Scalar(4, 0, 1), binary);
        }
        const int n = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S,
                                                       ccltype_);
        int64_t removed = 0;
        // Label 0 is the background, which n includes.
        for (int i = 1; i < n; ++i) {
            const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
            const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
            if (w > wmax || h > hmax) continue;
            ++removed;
            if (depth_ != 1) {
                image_(cv::Rect(x, y, w, h)).setTo(cv::Scalar::all(255));
                continue;
            }
            for (int yy = y; yy < y + h; ++yy)
                for (int xx = x; xx < x + w; ++xx)
                    work_[size_t(yy) * sheet_.stride + size_t(xx >> 3)] &= std::uint8_t(~(0x80 >> (xx & 7)));
        }
        return removed;
    }

  private:
    // A reference: the sheet must outlive this object, since Run reads its size and stride.
    const drawgen::Sheet& sheet_;
    int depth_, ccltype_;
    std::vector<std::uint8_t> packed_, work_;
    cv::Mat master_, image_;
};

}  // namespace

std::unique_ptr<PeerSpecks> LeptonicaSpecks(const drawgen::Sheet& sheet) {
    return std::make_unique<Leptonica>(sheet);
}

std::unique_ptr<PeerSpecks> OpenCvSpecks(const drawgen::Sheet& sheet, int depth, int ccltype) {
    return std::make_unique<OpenCv>(sheet, depth, ccltype);
}

std::string PeerVersions() {
    // Leptonica allocates this string; it is freed with lept_free once copied.
    char* leptonica = getLeptonicaVersion();
    std::string versions = std::string(leptonica) + ", opencv " + CV_VERSION;
    lept_free(leptonica);
    return versions;
}

}  // namespace bench
