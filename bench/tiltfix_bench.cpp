// tiltfix_bench: skew detection and correction of the deskew library against
// Leptonica (sweep and search over +-10 degrees in 1-degree steps, then its
// three-shear or area-map rotation) and OpenCV (minimum-area rectangle of the ink, then
// an affine warp), side by side in one process on one thread.
//
// Sheets: A4 at 300 dpi and A0 at 400 dpi, 1 and 8 bits; a drawing, a page
// of text, hatched sections in a frame and a sheet with a heavy border, each
// turned counter-clockwise by known angles over the whole +-10 degree range
// (+-9.9 included); and sheets that give no angle (blank, dust, sparse and
// dense noise), which every method should refuse. Leptonica refuses when its
// confidence is below 3 (its own deskew's rule); the OpenCV recipe has no
// confidence and never refuses.
//
// For each sheet and depth: the mean and worst absolute error of the angles
// found (degrees, refusals of skewed sheets counted apart), the refusals,
// the median detection time, the extra memory of a detection (peak resident
// memory above the start, MB; the image's own size beside it), and the time
// of one correction by 5.5 degrees. The table goes to standard output with
// the machine line; progress goes to standard error.
//
//   tiltfix_bench [A4] [A0]
#include <leptonica/allheaders.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "measure.h"
#include "peers.h"
#include "skewsheet.h"
#include "tiltfix.h"

using namespace bench;
using skewsheet::Bits;
using skewsheet::Content;
using skewsheet::Gray;

namespace {

constexpr double kRange = 10.0;            // degrees: the range every method searches
constexpr double kLeptonicaStep = 1.0;     // degrees: Leptonica's sweep step
constexpr float kLeptonicaMinConf = 3.0f;  // Leptonica's deskew refuses below this confidence
constexpr double kCorrectionAngle = 5.5;   // degrees: the correction timed
constexpr double kPi = 3.14159265358979323846;

struct SheetSize {
    const char* name;
    int width, height;
    double dpi;
    std::vector<Content> contents;
    std::vector<double> angles;
    int grayEvery;    // every n-th turned sheet is also scanned in gray
    int graySamples;  // samples per pixel across, for the gray sheets
    int timedRuns;    // detections timed per method on the first sheet (median)
};

// A method's view of one sheet: its own image, made untimed.
class Method {
  public:
    virtual ~Method() = default;
    virtual const char* Name() const = 0;
    // The skew found (degrees, the sign convention of tiltfix.h), or NAN for
    // a refusal.
    virtual double Detect() = 0;
    virtual void Correct(double degrees) = 0;
};

// --- tiltfix ---------------------------------------------------------------

class Tiltfix : public Method {
  public:
    explicit Tiltfix(HGLOBAL dib) : dib_(dib), session_(DESKEW_Init("tiltfix_bench", "")) {}
    ~Tiltfix() override {
        DESKEW_Done(session_);
        GlobalFree(dib_);
    }
    const char* Name() const override { return "tiltfix"; }
    double Detect() override {
        const double a = DESKEW_Detect(session_, dib_, kRange, 0.1, -1, 0);
        return a == 0 ? NAN : a;
    }
    void Correct(double degrees) override { DESKEW_Correct(session_, dib_, degrees, 0, 0, 0); }

  private:
    HGLOBAL dib_;
    TILTFIX_SESSION* session_;
};

// --- Leptonica -------------------------------------------------------------

PIX* ToPix(const Bits& b) {
    PIX* pix = pixCreate(b.width, b.height, 1);
    l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int y = 0; y < b.height; ++y) {
        const uint8_t* row = b.bytes.data() + size_t(y) * b.stride;
        l_uint32* line = data + size_t(y) * size_t(wpl);
        for (size_t i = 0; i < b.stride; ++i) line[i / 4] |= l_uint32(row[i]) << (24 - 8 * (i % 4));
    }
    return pix;
}

PIX* ToPix(const Gray& g) {
    PIX* pix = pixCreate(g.width, g.height, 8);
    l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int y = 0; y < g.height; ++y) {
        l_uint32* line = data + size_t(y) * size_t(wpl);
        for (int x = 0; x < g.width; ++x) SET_DATA_BYTE(line, x, g.bytes[size_t(y) * size_t(g.width) + size_t(x)]);
    }
    return pix;
}

class Leptonica : public Method {
  public:
    explicit Leptonica(PIX* pix) : pix_(pix) {}
    ~Leptonica() override { pixDestroy(&pix_); }
    const char* Name() const override { return "leptonica"; }
    double Detect() override {
        // Gray sheets are binarized first, as Leptonica's deskew does.
        PIX* binary = pixGetDepth(pix_) == 1 ? pixClone(pix_) : pixConvertTo1(pix_, 128);
        l_float32 angle = 0, conf = 0;
        const l_ok failed = pixFindSkewSweepAndSearch(binary, &angle, &conf, 4, 2, l_float32(kRange),
                                                      l_float32(kLeptonicaStep), 0.01f);
        pixDestroy(&binary);
        if (failed || conf < kLeptonicaMinConf) return NAN;
        return sign * double(angle);
    }
    void Correct(double degrees) override {
        // 1 bit: the three-shear rotation itself about the same corner
        // (pixRotate would sample instead beyond 0.06 radians); 8 bits: area map.
        const l_float32 radians = l_float32(sign * degrees * kPi / 180);
        PIX* turned = pixGetDepth(pix_) == 1 ? pixRotateShear(pix_, 0, 0, radians, L_BRING_IN_WHITE)
                                             : pixRotate(pix_, radians, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
        pixDestroy(&turned);
    }
    static inline double sign = 1;  // Leptonica's angles against tiltfix's, found once

  private:
    PIX* pix_;
};

// --- OpenCV ----------------------------------------------------------------

cv::Mat ToMat(const Bits& b) {
    cv::Mat m(b.height, b.width, CV_8UC1);
    for (int y = 0; y < b.height; ++y) {
        uint8_t* out = m.ptr<uint8_t>(y);
        for (int x = 0; x < b.width; ++x) out[x] = b.ink(x, y) ? 0 : 255;
    }
    return m;
}

cv::Mat ToMat(const Gray& g) { return cv::Mat(g.height, g.width, CV_8UC1, const_cast<uint8_t*>(g.bytes.data())).clone(); }

class OpenCv : public Method {
  public:
    OpenCv(cv::Mat image, bool binary) : image_(std::move(image)), binary_(binary) {}
    const char* Name() const override { return "opencv"; }
    double Detect() override {
        // The usual recipe: the ink's points, their minimum-area rectangle,
        // its angle folded into +-45 degrees.
        cv::Mat ink;
        cv::threshold(image_, ink, 128, 255, cv::THRESH_BINARY_INV);
        std::vector<cv::Point> points;
        cv::findNonZero(ink, points);
        if (points.size() < 3) return NAN;
        double angle = cv::minAreaRect(points).angle;
        if (angle > 45) angle -= 90;
        if (angle < -45) angle += 90;
        return sign * angle;
    }
    void Correct(double degrees) override {
        const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(0, 0), sign * degrees, 1.0);
        cv::Mat out;
        cv::warpAffine(image_, out, m, image_.size(), binary_ ? cv::INTER_NEAREST : cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT, cv::Scalar(255));
    }
    static inline double sign = 1;

  private:
    cv::Mat image_;
    bool binary_;
};

// --- the run ---------------------------------------------------------------

struct Tally {
    double sum = 0, worst = 0;
    int found = 0, missed = 0;     // skewed sheets: angles found, refusals
    int refused = 0, accepted = 0; // sheets without an angle
    std::vector<double> detectMs;
    double detectMB = 0, correctMs = 0;
};

using Factory = std::function<std::unique_ptr<Method>()>;

// The three methods on one image: 1 bit (from `bits`) or 8 bits (`gray`).
std::vector<Factory> Methods(const Bits* bits, const Gray* gray) {
    std::vector<Factory> out;
    out.push_back([=]() -> std::unique_ptr<Method> {
        return std::make_unique<Tiltfix>(bits ? skewsheet::ToDib(*bits) : skewsheet::ToDib(*gray, 8));
    });
    out.push_back([=]() -> std::unique_ptr<Method> {
        return std::make_unique<Leptonica>(bits ? ToPix(*bits) : ToPix(*gray));
    });
    out.push_back([=]() -> std::unique_ptr<Method> {
        return std::make_unique<OpenCv>(bits ? ToMat(*bits) : ToMat(*gray), bits != nullptr);
    });
    return out;
}

// Detects on one sheet with every method; `truth` NAN for a sheet without an
// angle. `runs` > 1 times the detection that many times (median).
void Measure(const std::vector<Factory>& methods, double truth, int runs, std::vector<Tally>& tallies,
             bool timeCorrection) {
    for (size_t m = 0; m < methods.size(); ++m) {
        std::unique_ptr<Method> method = methods[m]();
        Tally& t = tallies[m];
        PeakMemory memory;
        memory.Start();
        double start = NowMs();
        const double found = method->Detect();
        double ms = NowMs() - start;
        t.detectMB = std::max(t.detectMB, memory.ExtraMB());
        std::vector<double> times{ms};
        for (int r = 1; r < runs; ++r) {
            start = NowMs();
            method->Detect();
            times.push_back(NowMs() - start);
        }
        std::sort(times.begin(), times.end());
        t.detectMs.push_back(times[times.size() / 2]);
        if (std::isnan(truth)) {
            (std::isnan(found) ? t.refused : t.accepted)++;
        } else if (std::isnan(found)) {
            t.missed++;
        } else {
            const double error = std::fabs(found - truth);
            t.sum += error;
            t.worst = std::max(t.worst, error);
            t.found++;
        }
        if (timeCorrection) {
            start = NowMs();
            method->Correct(kCorrectionAngle);
            t.correctMs = NowMs() - start;
        }
    }
}

void PrintRow(const char* sheet, const char* depth, const char* name, const Tally& t, double imageMB) {
    std::vector<double> ms = t.detectMs;
    std::sort(ms.begin(), ms.end());
    const double median = ms.empty() ? 0 : ms[ms.size() / 2];
    char error[64];
    if (t.found > 0)
        std::snprintf(error, sizeof error, "%9.4f %9.4f", t.sum / t.found, t.worst);
    else
        std::snprintf(error, sizeof error, "%9s %9s", "-", "-");
    std::printf("%-10s %-6s %-10s %s %5d/%-4d %5d/%-4d %9.1f %7.1f/%-6.1f %9.1f\n", sheet, depth, name, error,
                t.missed, t.found + t.missed, t.refused, t.refused + t.accepted, median, t.detectMB, imageMB,
                t.correctMs);
}

// Finds each peer's sign convention on a text page turned by +5 degrees.
void CalibrateSigns() {
    const Bits sheet = skewsheet::Turn(skewsheet::Draw(Content::Text, 1240, 1754, 150, 1), 5.0);
    Leptonica lept(ToPix(sheet));
    if (lept.Detect() < 0) Leptonica::sign = -1;
    OpenCv cv(ToMat(sheet), true);
    if (cv.Detect() < 0) OpenCv::sign = -1;
}

void RunSheet(const SheetSize& size) {
    const char* names[] = {"tiltfix", "leptonica", "opencv"};
    std::vector<Tally> bitTallies(3), grayTallies(3);
    int turned = 0;
    for (Content content : size.contents) {
        std::fprintf(stderr, "%s %s:", size.name, skewsheet::NameOf(content));
        const Bits straight = skewsheet::Draw(content, size.width, size.height, size.dpi, 17);
        for (double angle : size.angles) {
            std::fprintf(stderr, " %.2f", angle);
            const Bits bits = skewsheet::Turn(straight, angle);
            const bool first = turned == 0;
            Measure(Methods(&bits, nullptr), angle, first ? size.timedRuns : 1, bitTallies, first);
            if (turned % size.grayEvery == 0) {
                const Gray gray = skewsheet::TurnGray(straight, angle, size.graySamples);
                Measure(Methods(nullptr, &gray), angle, 1, grayTallies, first);
            }
            ++turned;
        }
        std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "%s: sheets without an angle\n", size.name);
    const Bits empty[] = {
        Bits(size.width, size.height),
        skewsheet::Dust(size.width, size.height, int(double(size.width) * size.height / 20000), 5),
        skewsheet::Noise(size.width, size.height, 0.03, 6),
        skewsheet::Noise(size.width, size.height, 0.5, 7),
    };
    for (const Bits& sheet : empty) Measure(Methods(&sheet, nullptr), NAN, 1, bitTallies, false);

    const double bitMB = double((size.width + 31) / 32 * 4) * size.height / 1048576.0;
    const double grayMB = double((size.width + 3) / 4 * 4) * size.height / 1048576.0;
    char sheetName[32];
    std::snprintf(sheetName, sizeof sheetName, "%s %.0f", size.name, size.dpi);
    for (size_t m = 0; m < 3; ++m) PrintRow(sheetName, "1 bit", names[m], bitTallies[m], bitMB);
    for (size_t m = 0; m < 3; ++m) PrintRow(sheetName, "8 bit", names[m], grayTallies[m], grayMB);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    ConfigureAllocator();
    cv::setNumThreads(1);
    const std::vector<double> full = {-9.9, -8.45, -6.3, -4.15, -2.7, -1.05, -0.35,
                                      0.6,  1.85,  3.4,  5.25,  7.05, 8.8,   9.9};
    const std::vector<SheetSize> sizes = {
        {"A4", 2480, 3508, 300, {Content::Drawing, Content::Text, Content::Hatched, Content::Border}, full, 4, 3, 5},
        {"A0", 13244, 18724, 400, {Content::Drawing, Content::Border}, {-9.9, -3.7, 2.15, 9.9}, 4, 1, 3},
    };
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) wanted.push_back(argv[i]);

    CalibrateSigns();
    std::printf("tiltfix_bench: skew detection (+-%.0f degrees) and correction on turned sheets\n", kRange);
    std::printf("%s\n", MachineLine(PeerVersions()).c_str());
    std::printf("leptonica: pixFindSkewSweepAndSearch (sweep %.0f deg steps, reductions 4 and 2, refused below "
                "confidence %.0f), pixRotateShear (1 bit) / pixRotate area map (8 bit); opencv: minAreaRect of the ink, "
                "warpAffine nearest (1 bit) / linear (8 bit)\n",
                kLeptonicaStep, double(kLeptonicaMinConf));
    std::printf("errors in degrees over the skewed sheets found; refused: skewed sheets refused / skewed sheets, "
                "and sheets without an angle refused / such sheets; detect: median ms; memory: extra MB of a "
                "detection / MB of the image; correct: ms for %.1f degrees\n\n",
                kCorrectionAngle);
    std::printf("%-10s %-6s %-10s %9s %9s %10s %10s %9s %14s %9s\n", "sheet", "depth", "method", "mean err",
                "worst err", "refused", "no-angle", "detect ms", "memory MB", "correct ms");
    for (const SheetSize& size : sizes) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), size.name) == wanted.end()) continue;
        RunSheet(size);
    }
    return 0;
}
