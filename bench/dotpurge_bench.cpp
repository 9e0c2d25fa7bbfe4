// dotpurge_bench: the library's removers on generated drawings (A4 300 dpi,
// A1 400 dpi, A0 400 dpi; depths 1, 8 and 24 bits) against their literal
// procedures, Leptonica and OpenCV, and one memory pass over the image as the
// floor. Everything runs in this one process on one thread.
//
// Each case first runs once untimed to measure its peak memory (and to warm
// up), then a few timed runs give the median; every run starts from a fresh
// copy of the drawing, which is not timed. The table goes to standard output
// with the machine line; progress goes to standard error.
//
//   dotpurge_bench [A4|A1|A0 ...] [--only TEXT]
// Sheets: all three when none is named. --only runs just the methods whose
// name contains TEXT (for profiling one of them).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "dibunit.h"
#include "dotpurge.h"
#include "drawgen.h"
#include "measure.h"
#include "peers.h"
#include "reference.h"

using namespace bench;

namespace {

// Both sides of the size limit passed to every size-based remover, dotpurge and the peers alike,
// so their result counts can be compared.
constexpr int kSpeck = 3;            // pixels: the 3 x 3 limit of the size-based removers
constexpr int kZoneMinPoints = 3;    // specks a zone needs to be cleaned
constexpr int kZoneSize = 200;       // pixels: half an inch at 400 dpi
// Each case's first, untimed run decides how many timed runs follow: 7 below 500 ms, 3 below 4000
// ms, and none above.
constexpr double kQuickMs = 500;     // cases faster than this get 7 timed runs
constexpr double kSlowMs = 4000;     // slower than this: the untimed run is the only run

// The drawing as a bottom-up device-independent bitmap in global memory:
// 1 bit (black, white), 8-bit gray ramp or 24-bit, ink black and paper white.
class DibBlock {
  public:
    // Copies the sheet once into master_ in the DIB layout, then copies that into a movable global
    // block, which the removers change in place.
    DibBlock(const drawgen::Sheet& sheet, int depth) {
        // Rows are padded to a multiple of 4 bytes. A 2480-pixel row takes (2480 + 31) / 32 * 4 =
        // 312 bytes at 1 bit, where the sheet uses 310, and (59520 + 31) / 32 * 4 = 7440 bytes at
        // 24 bits.
        const size_t stride = (size_t(sheet.width) * size_t(depth) + 31) / 32 * 4;
        // A palette of 2 entries at 1 bit, 256 at 8 bits, and none at 24 bits.
        const int colors = depth <= 8 ? 1 << depth : 0;
        const size_t offset = sizeof(BITMAPINFOHEADER) + 4 * size_t(colors);
        master_.assign(offset + stride * size_t(sheet.height), 0);
        BITMAPINFOHEADER h{};
        h.biSize = sizeof h;
        h.biWidth = sheet.width;
        h.biHeight = sheet.height;
        h.biPlanes = 1;
        h.biBitCount = WORD(depth);
        h.biSizeImage = DWORD(stride * size_t(sheet.height));
        // Converts dots per inch to pixels per metre at 39.37 inches per metre, so 300 dpi gives
        // 11811.
        h.biXPelsPerMeter = h.biYPelsPerMeter = LONG(sheet.dpi * 39.37 + 0.5);
        h.biClrUsed = DWORD(colors);
        std::memcpy(master_.data(), &h, sizeof h);
        auto* palette = reinterpret_cast<RGBQUAD*>(master_.data() + sizeof h);
        for (int i = 0; i < colors; ++i) {
            // At 1 bit, index 0 is black and index 1 is white. At 8 bits, index i is gray i.
            const BYTE v = BYTE(depth == 1 ? 255 * i : i);
            palette[i] = RGBQUAD{v, v, v, 0};
        }
        for (int y = 0; y < sheet.height; ++y) {
            // The DIB is bottom-up, so sheet row y goes to stored row height - 1 - y.
            BYTE* row = master_.data() + offset + size_t(sheet.height - 1 - y) * stride;
            if (depth == 1) {
                // Sheet ink is 1 but palette index 0 is black, so each byte is inverted. Padding
                // bytes past sheet.stride stay 0.
                for (size_t b = 0; b < sheet.stride; ++b) row[b] = BYTE(~sheet.bytes[size_t(y) * sheet.stride + b]);
                continue;
            }
            for (int x = 0; x < sheet.width; ++x)
                std::memset(row + size_t(x) * size_t(depth / 8), sheet.ink(x, y) ? 0 : 255, size_t(depth / 8));
        }
        handle_ = GlobalAlloc(GMEM_MOVEABLE, master_.size());
        Reset();
    }
    // The block owns handle_ and frees it here, so copying a DibBlock would free the same handle
    // twice. The two deleted members below prevent that.
    ~DibBlock() { GlobalFree(handle_); }
    DibBlock(const DibBlock&) = delete;
    DibBlock& operator=(const DibBlock&) = delete;

    // Restores the untouched drawing before each run, because the removers change the pixels in
    // place.
    void Reset() {
        void* p = GlobalLock(handle_);
        std::memcpy(p, master_.data(), master_.size());
        GlobalUnlock(handle_);
    }
    HGLOBAL Handle() const { return handle_; }
    size_t Bytes() const { return master_.size(); }

  private:
    std::vector<BYTE> master_;
    HGLOBAL handle_ = nullptr;
};

struct Row {
    std::string sheet;
    int depth;
    std::string method;
    // Print looks this method up in the same sheet and depth to compute the ratio.
    std::string base;  // the method of the same sheet and depth this row is compared with
    double ms = 0, nsPerPixel = 0, peakMB = 0;
    int64_t result = 0;
    int runs = 0;
};

class Bench {
  public:
    std::string only;  // run only methods whose name contains this

    // Runs one method once, untimed, to measure peak memory and record its result. It then times
    // up to 7 further runs, each after reset, and records the median.
    void Case(const std::string& sheet, int depth, double pixels, const std::string& method,
              const std::string& base, const std::function<void()>& reset,
              const std::function<int64_t()>& run) {
        // An empty `only` matches every method, because find("") returns 0.
        if (method.find(only) == std::string::npos) return;
        std::fprintf(stderr, "  %s %d bit: %s ...", sheet.c_str(), depth, method.c_str());
        std::fflush(stderr);
        Row row{sheet, depth, method, base};
        reset();
        PeakMemory memory;
        memory.Start();
        double start = NowMs();
        row.result = run();
        const double first = NowMs() - start;
        row.peakMB = memory.ExtraMB();
        std::vector<double> times;
        const int runs = first < kQuickMs ? 7 : (first < kSlowMs ? 3 : 0);
        for (int i = 0; i < runs; ++i) {
            reset();
            start = NowMs();
            const int64_t result = run();
            times.push_back(NowMs() - start);
            // Every timed run should remove exactly what the first run did. A change is reported
            // but the timing is kept.
            if (result != row.result) std::fprintf(stderr, " result changed: %lld", (long long)result);
        }
        // A case slower than kSlowMs gets no timed runs, so its one untimed run stands as the
        // median.
        if (times.empty()) times.push_back(first);
        std::sort(times.begin(), times.end());
        row.runs = int(times.size());
        // The middle element of the sorted times: index 3 of 7, 1 of 3, or 0 of 1.
        row.ms = times[times.size() / 2];
        // For example, 50 ms over 2480 × 3508 = 8,699,840 pixels gives about 5.75 ns per pixel.
        row.nsPerPixel = row.ms * 1e6 / pixels;
        std::fprintf(stderr, " %.1f ms\n", row.ms);
        rows_.push_back(row);
    }

    // A linear search that returns the first matching row, or null.
    const Row* Find(const std::string& sheet, int depth, const std::string& method) const {
        for (const Row& r : rows_)
            if (r.sheet == sheet && r.depth == depth && r.method == method) return &r;
        return nullptr;
    }

    void Print(const std::string& machine) const {
        std::printf("%s\n\n", machine.c_str());
        std::printf("%-11s %5s  %-40s %11s %8s %9s %9s %9s %4s\n", "sheet", "depth", "method", "median ms",
                    "ns/px", "ratio", "peak MB", "result", "runs");
        std::string lastGroup;
        for (const Row& r : rows_) {
            const std::string group = r.sheet + std::to_string(r.depth);
            // Rows arrive grouped by sheet and depth, because BenchSheet runs one depth at a time,
            // so a blank line separates each group.
            if (group != lastGroup && !lastGroup.empty()) std::printf("\n");
            lastGroup = group;
            const Row* base = Find(r.sheet, r.depth, r.base);
            char ratio[32] = "";
            // The ratio is left blank for the base row itself and when its base was not measured,
            // for example because --only left it out.
            if (base != nullptr && base != &r) std::snprintf(ratio, sizeof ratio, "%.2fx", r.ms / base->ms);
            std::printf("%-11s %5d  %-40s %11.2f %8.3f %9s %9.2f %9lld %4d\n", r.sheet.c_str(), r.depth,
                        r.method.c_str(), r.ms, r.nsPerPixel, ratio, r.peakMB, (long long)r.result, r.runs);
        }
        std::printf("\nratio: the row's median time over that of the row it is compared with, of the same\n"
                    "sheet and depth: dotpurge RemovePoints 3x3, or dotpurge RemoveGrayNoise 1 for the\n"
                    "literal gray noise filter.\npeak MB: resident memory added during one run above the input image.\n");
    }

  private:
    std::vector<Row> rows_;
};

const char* const kOurs = "dotpurge RemovePoints 3x3";
const char* const kOursGray = "dotpurge RemoveGrayNoise 1";

void BenchSheet(Bench& bench, const drawgen::Preset& preset, DOTPURGE_SESSION* session) {
    drawgen::Options options;
    // A dpi of 0 keeps the preset's own resolution and pixel size.
    drawgen::sheetOptions(preset.name, 0, options);
    const std::string name = std::string(preset.name) + " " + std::to_string(int(preset.dpi)) + " dpi";
    std::fprintf(stderr, "%s: drawing %d x %d\n", name.c_str(), options.width, options.height);
    const drawgen::Sheet sheet = drawgen::generate(options);
    const double pixels = double(sheet.width) * double(sheet.height);

    for (int depth : {1, 8, 24}) {
        // A fresh DIB for each depth. Its destructor frees the global block before the next depth
        // starts.
        DibBlock dib(sheet, depth);
        const auto reset = [&] { dib.Reset(); };
        std::vector<BYTE> copy(dib.Bytes());
        // Needs no reset because it only reads the block. Returning a copied byte gives the copy a
        // result, so it counts as used.
        bench.Case(name, depth, pixels, "memory pass (memcpy, the floor)", kOurs, [] {}, [&] {
            void* p = GlobalLock(dib.Handle());
            std::memcpy(copy.data(), p, copy.size());
            GlobalUnlock(dib.Handle());
            return int64_t(copy[copy.size() / 2]);
        });
        bench.Case(name, depth, pixels, kOurs, kOurs, reset,
                   [&] { return DESPECKLE_RemovePoints(session, dib.Handle(), kSpeck, kSpeck); });
        if (depth == 1) {
            bench.Case(name, depth, pixels, "dotpurge RemovePointsSmart", kOurs, reset,
                       [&] { return DESPECKLE_RemovePointsSmart(session, dib.Handle(), 0, 0); });
            bench.Case(name, depth, pixels, "dotpurge RemovePointsZonal 3x3", kOurs, reset, [&] {
                return DESPECKLE_RemovePointsZonal(session, dib.Handle(), kSpeck, kSpeck, kZoneMinPoints,
                                                   kZoneSize);
            });
        }
        bench.Case(name, depth, pixels, "literal RemovePoints 3x3", kOurs, reset, [&] {
            dotpurge::TDIB image;
            image.SetFreeMemory(false);
            image.SetHandle(dib.Handle());
            return int64_t(dotpurge::DespeckleLiteral(image, kSpeck, kSpeck));
        });
        // Only sheets no larger than 2480 × 3508 pixels, drawgen's default Options size, get these
        // two literal cases.
        if (depth == 1 && preset.width * preset.height <= 2480 * 3508) {
            // The literal neighbourhood removers grow with blobs x groups and
            // specks x zones: the small sheet only.
            bench.Case(name, depth, pixels, "literal RemovePointsSmart", kOurs, reset, [&] {
                dotpurge::TDIB image;
                image.SetFreeMemory(false);
                image.SetHandle(dib.Handle());
                return int64_t(dotpurge::DespeckleSmartLiteral(image, 0, 0, false));
            });
            bench.Case(name, depth, pixels, "literal RemovePointsZonal 3x3", kOurs, reset, [&] {
                dotpurge::TDIB image;
                image.SetFreeMemory(false);
                image.SetHandle(dib.Handle());
                return int64_t(dotpurge::DespeckleUsingZonesLiteral(image, kSpeck, kSpeck, kZoneMinPoints,
                                                                    kZoneSize));
            });
        }
        if (depth == 1) {
            // Leptonica works only on the 1-bit sheet. Its wrapper keeps its own image and its own
            // Reset.
            auto leptonica = LeptonicaSpecks(sheet);
            bench.Case(name, depth, pixels, "leptonica pixConnCompBB+clear", kOurs,
                       [&] { leptonica->Reset(); }, [&] { return leptonica->Run(kSpeck, kSpeck); });
        }
        // Each OpenCV labelling algorithm runs at every depth, and PrintTargets uses whichever is
        // faster.
        for (const auto& [label, ccltype] : {std::pair<const char*, int>{"opencv BBDT", cv::CCL_BBDT},
                                             std::pair<const char*, int>{"opencv Spaghetti", cv::CCL_SPAGHETTI}}) {
            auto opencv = OpenCvSpecks(sheet, depth, ccltype);
            bench.Case(name, depth, pixels, std::string(label) + " threshold+label+clear", kOurs,
                       [&] { opencv->Reset(); }, [&] { return opencv->Run(kSpeck, kSpeck); });
        }
        if (depth == 8) {
            bench.Case(name, depth, pixels, kOursGray, kOursGray, reset,
                       [&] { return DESPECKLE_RemoveGrayNoise(session, dib.Handle(), 1); });
            // The literal gray filter runs only on sheets up to this pixel count. PrintTargets
            // compares it on the A1 sheet.
            if (preset.width * preset.height <= 9362 * 13244) {
                bench.Case(name, depth, pixels, "literal RemoveGrayNoise 1", kOursGray, reset, [&] {
                    dotpurge::TDIB image;
                    image.SetFreeMemory(false);
                    image.SetHandle(dib.Handle());
                    dotpurge::DespeckleCrimminsLiteral(image, 1);
                    // The literal filter gives no count, so its result column reads 0.
                    return int64_t(0);
                });
            }
        }
    }
}

// One line per target of the issue, from the A0 and A1 rows.
void PrintTargets(const Bench& bench) {
    const std::string a0 = "A0 400 dpi", a1 = "A1 400 dpi";
    // A row that was not measured gives 0 ms. A ratio with 0 on top then reads 0 and prints as NOT
    // MET.
    const auto ms = [&](const std::string& sheet, int depth, const std::string& method) {
        const Row* r = bench.Find(sheet, depth, method);
        return r != nullptr ? r->ms : 0.0;
    };
    const auto line = [](const char* what, double value, const char* unit, bool met) {
        std::printf("  %-62s %8.2f%-3s %s\n", what, value, unit, met ? "met" : "NOT MET");
    };
    std::printf("\ntargets (A0 400 dpi unless named):\n");
    const double ours = ms(a0, 1, kOurs);
    // Reached when A0 was not named on the command line or --only filtered out the main method.
    if (ours <= 0) {
        std::printf("  (the A0 sheet was not measured)\n");
        return;
    }
    const double lept = ms(a0, 1, "leptonica pixConnCompBB+clear") / ours;
    line("RemovePoints 3x3, 1 bit: times faster than Leptonica (>= 2, aim 3)", lept, "x", lept >= 2);
    // If only one OpenCV row exists, the missing one counts as 0 and wins the minimum.
    const double cv1 = std::min(ms(a0, 1, "opencv BBDT threshold+label+clear"),
                                ms(a0, 1, "opencv Spaghetti threshold+label+clear")) / ours;
    line("RemovePoints 3x3, 1 bit: times faster than OpenCV's faster (>= 10)", cv1, "x", cv1 >= 10);
    // Not null, because ours > 0 means this row was found.
    const Row* r = bench.Find(a0, 1, kOurs);
    // The size of the 1-bit A0 DIB's pixels: (13244 + 31) / 32 * 4 = 1656 bytes per row, times
    // 18724 rows, is 31,006,944 bytes, about 29.57 MB.
    const double imageMB = double((13244 + 31) / 32 * 4) * 18724 / (1024.0 * 1024.0);
    line("RemovePoints 3x3, 1 bit: extra memory / 1-bit image (<= 2)", r->peakMB / imageMB, "x",
         r->peakMB <= 2 * imageMB);
    const double smart = ms(a0, 1, "dotpurge RemovePointsSmart") / ours;
    line("smart time / size-based time (<= 2)", smart, "x", smart <= 2);
    const double zonal = ms(a0, 1, "dotpurge RemovePointsZonal 3x3") / ours;
    line("zonal time / size-based time (<= 1.5)", zonal, "x", zonal <= 1.5);
    for (int depth : {8, 24}) {
        const double cv = std::min(ms(a0, depth, "opencv BBDT threshold+label+clear"),
                                   ms(a0, depth, "opencv Spaghetti threshold+label+clear")) /
                          ms(a0, depth, kOurs);
        const std::string what = "RemovePoints 3x3, " + std::to_string(depth) +
                                 " bits: times faster than OpenCV (>= 3)";
        line(what.c_str(), cv, "x", cv >= 3);
    }
    // Both figures come from the 8-bit A1 rows.
    const double gray = ms(a1, 8, "literal RemoveGrayNoise 1") / ms(a1, 8, kOursGray);
    line("gray noise, one iteration, 8-bit A1: times faster than literal (>= 10)", gray, "x", gray >= 10);
}

}  // namespace

int main(int argc, char** argv) {
    ConfigureAllocator();
    // Keeps OpenCV on one thread, like every other method here.
    cv::setNumThreads(1);
    std::vector<std::string> wanted;
    Bench bench;
    for (int i = 1; i < argc; ++i) {
        // A final --only with no text after it is taken as a sheet name instead.
        if (std::string(argv[i]) == "--only" && i + 1 < argc)
            bench.only = argv[++i];
        else
            wanted.push_back(argv[i]);
    }
    // One session serves every sheet and depth, and is closed only after all of them have run.
    DOTPURGE_SESSION* session = DESPECKLE_Init("PelMender", "bench");
    for (const drawgen::Preset& preset : drawgen::presets()) {
        // Named sheets must equal a preset's name exactly. Presets not named are skipped.
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), preset.name) == wanted.end()) continue;
        BenchSheet(bench, preset, session);
    }
    DESPECKLE_Done(session);
    // The table comes first; the target lines are appended below it.
    bench.Print(MachineLine(PeerVersions()));
    PrintTargets(bench);
    return 0;
}
