// The dotpurge program over a folder of scans, against a Leptonica loop that
// does the same work: 20 A3 sheets at 300 dpi (3508 x 4961 pixels), 1-bit
// CCITT G4 TIFF, every blob of ink up to 2 x 2 pixels removed, each result
// written as a G4 TIFF into an output folder.
//
//   dotpurge_batch_bench DOTPURGE_PROGRAM
//
// dotpurge runs as a user runs it (dotpurge despeckle DIR --out-dir OUT
// --max 2x2 --quiet --jobs N): read, clean, keep every tag, write
// atomically. The Leptonica loop reads each file with pixRead, finds the
// 8-connected components with pixConnCompBB, clears the boxes of those no
// larger than 2 x 2 with pixRasterop and writes the Pix with pixWriteTiff
// (IFF_TIFF_G4), on N threads that take the next file. Each line is the
// median wall time of three runs; the figures go to standard output.
#include "drawgen.h"
#include "imagefile/imagefile.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kSheets = 20;
constexpr int kWidth = 3508, kHeight = 4961;  // A3 portrait at 300 dpi

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time (user + system) of this process and its waited-for children.
double cpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

struct Timing {
    double wall, cpu;  // seconds, medians of three runs
};

template <class F>
Timing medianOfThree(F run) {
    std::vector<double> wall, cpu;
    for (int k = 0; k < 3; ++k) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        run();
        wall.push_back(seconds(std::chrono::steady_clock::now() - start));
        cpu.push_back(cpuSeconds() - cpuStart);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[1], cpu[1]};
}

std::int64_t leptonicaFile(const std::string& in, const std::string& out) {
    PIX* pix = pixRead(in.c_str());
    if (pix == nullptr) return -1;
    BOXA* boxes = pixConnCompBB(pix, 8);
    std::int64_t removed = 0;
    const l_int32 n = boxaGetCount(boxes);
    for (l_int32 i = 0; i < n; ++i) {
        l_int32 x, y, w, h;
        boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
        if (w <= 2 && h <= 2) {
            pixRasterop(pix, x, y, w, h, PIX_CLR, nullptr, 0, 0);
            ++removed;
        }
    }
    boxaDestroy(&boxes);
    pixWrite(out.c_str(), pix, IFF_TIFF_G4);
    pixDestroy(&pix);
    return removed;
}

void leptonicaLoop(const std::vector<std::string>& files, const fs::path& outDir, int jobs) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int j = 0; j < jobs; ++j)
        pool.emplace_back([&] {
            for (std::size_t k; (k = next++) < files.size();)
                if (leptonicaFile(files[k], (outDir / fs::path(files[k]).filename()).string()) < 0)
                    std::fprintf(stderr, "leptonica could not read %s\n", files[k].c_str());
        });
    for (auto& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dotpurge_batch_bench DOTPURGE_PROGRAM\n");
        return 2;
    }
    const std::string program = argv[1];
    setMsgSeverity(L_SEVERITY_NONE);
    const fs::path root = fs::temp_directory_path() / ("dotpurge-batch-bench-" + std::to_string(::getpid()));
    const fs::path scans = root / "scans", out = root / "out";
    fs::create_directories(scans);

    std::fprintf(stderr, "drawing %d A3 sheets at 300 dpi ...\n", kSheets);
    std::vector<std::string> files;
    std::uintmax_t bytes = 0;
    for (int k = 0; k < kSheets; ++k) {
        drawgen::Options options;
        options.width = kWidth, options.height = kHeight, options.dpi = 300;
        options.seed = static_cast<std::uint32_t>(k + 1);
        const drawgen::Sheet sheet = drawgen::generate(options);
        imagefile::Image image = imagefile::blank(sheet.width, sheet.height, 1);
        image.pixels = sheet.bytes;
        image.xDpi = image.yDpi = 300;
        image.compression = imagefile::Compression::CcittG4;
        char name[32];
        std::snprintf(name, sizeof name, "sheet-%02d.tif", k + 1);
        files.push_back((scans / name).string());
        imagefile::write(files.back(), image);
        bytes += fs::file_size(files.back());
    }

    struct Line {
        std::string what;
        Timing t;
    };
    std::vector<Line> lines;
    for (int jobs : {1, 2}) {
        const std::string command = "'" + program + "' despeckle '" + scans.string() + "' --out-dir '" + out.string() +
                                    "' --max 2x2 --quiet --jobs " + std::to_string(jobs);
        std::fprintf(stderr, "dotpurge --jobs %d ...\n", jobs);
        const Timing s = medianOfThree([&] {
            fs::remove_all(out);
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "dotpurge failed\n");
        });
        lines.push_back({"dotpurge despeckle --jobs " + std::to_string(jobs), s});
    }
    for (int jobs : {1, 2}) {
        std::fprintf(stderr, "leptonica loop, %d thread(s) ...\n", jobs);
        const Timing s = medianOfThree([&] {
            fs::remove_all(out);
            fs::create_directories(out);
            leptonicaLoop(files, out, jobs);
        });
        lines.push_back({"leptonica loop, " + std::to_string(jobs) + (jobs == 1 ? " thread" : " threads"), s});
    }
    fs::remove_all(root);

    std::printf("\nbatch: %d A3 300 dpi G4 scans (%d x %d), %.1f MB, blobs up to 2 x 2 removed, written as G4\n",
                kSheets, kWidth, kHeight, double(bytes) / 1e6);
    char* version = getLeptonicaVersion();
    std::printf("(%s; %u cores shared with whatever else runs)\n\n", version, std::thread::hardware_concurrency());
    lept_free(version);
    std::printf("%-34s %8s %12s %14s %8s %14s\n", "run", "wall s", "s per sheet", "sheets per s", "cpu s",
                "cpu s / sheet");
    for (const Line& l : lines)
        std::printf("%-34s %8.2f %12.3f %14.2f %8.2f %14.3f\n", l.what.c_str(), l.t.wall, l.t.wall / kSheets,
                    kSheets / l.t.wall, l.t.cpu, l.t.cpu / kSheets);
    std::printf("\nwall: elapsed time of the whole run; cpu: user + system time of the processes (dotpurge\n"
                "fsyncs every result before renaming it into place, the Leptonica loop does not).\n");
    return 0;
}
