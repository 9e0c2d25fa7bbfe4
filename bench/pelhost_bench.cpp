// pelhost_bench: the whole-raster despeckle of an A0 400 dpi drawing as the
// user waits for it, end to end: pelhost running the plug-in's despeckle
// command on the CCITT G4 sheet (`drawgen --sheet A0 --seed 7`) beside
// `dotpurge despeckle` on the same file with the same speck size and the
// pipeline a user would script with Leptonica (read the TIFF, remove the
// components by size, write G4); then where the time of the host's run goes,
// for the G4 sheet and for an 8-bit gray LZW scan of it, with peak memory;
// and the host's block transfer of the whole A0 raster against memcpy.
//
// Whole commands run as child processes: their processor time (user and
// system) and peak resident memory are the kernel's accounting of each run,
// the median of kRuns runs. The table of phases runs the host in a child too,
// making the calls pelhost makes (the script's key-ins through the same
// host library), and reads the host's own clocks (hostsim::timings()).
#include <host/mdl.h>
#include <host/simulator.h>
#include <imagefile/imagefile.h>
#include <leptonica/allheaders.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dib.h"
#include "measure.h"
#include "commands.h"

namespace {

constexpr int kRuns = 3;
constexpr int kSpeck = 1;  // the factory speck size, 1 x 1 pixels

int execute(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    if (!freopen("/dev/null", "w", stdout)) return 127;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    return 127;
}

struct Figures {
    double cpu, wall, peakMB;
};

Figures medianOf(const std::function<void()>& prepare, const std::function<int()>& child, const char* what) {
    std::vector<double> cpu, wall, peak;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        bench::ChildRun r = bench::RunInChild(child);
        if (r.status != 0) {
            std::fprintf(stderr, "pelhost_bench: %s failed (status %d)\n", what, r.status);
            std::exit(1);
        }
        cpu.push_back(r.cpu), wall.push_back(r.wall), peak.push_back(r.peakMB);
    }
    return {bench::Median(cpu), bench::Median(wall), bench::Median(peak)};
}

// Leptonica: read the TIFF, clear every 8-connected component whose box is at
// most the speck size, write CCITT G4.
int leptonicaPipeline(const std::string& in, const std::string& out) {
    PIX* pix = pixRead(in.c_str());
    if (!pix) return 1;
    BOXA* boxes = pixConnCompBB(pix, 8);
    const l_int32 n = boxaGetCount(boxes);
    for (l_int32 i = 0; i < n; ++i) {
        l_int32 x, y, w, h;
        boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
        if (w <= kSpeck && h <= kSpeck) pixRasterop(pix, x, y, w, h, PIX_CLR, nullptr, 0, 0);
    }
    boxaDestroy(&boxes);
    const int rc = pixWrite(out.c_str(), pix, IFF_TIFF_G4);
    pixDestroy(&pix);
    return rc;
}

// The phases of one host run, written by the child to a pipe.
struct Phases {
    double total = 0;
    hostsim::Timings host;
    long specks = 0;
};

void writeDesign(const std::string& dir, const std::string& file) {
    std::ofstream(dir + "/design.json") << "{\"models\": [{\"name\": \"Default\", \"rasters\": [{\"file\": \"" << file
                                        << "\", \"origin\": [0, 0, 0]}]}]}\n";
}

const char* const kScript[] = {
    "answer ok",          "mdl load pelmend", "set s__globals.DespeckleX 1", "set s__globals.DespeckleY 1",
    "set s__globals.DespeckleMode 5", "pelmend despeckle", "answer yes", "point 100,100",
};

void writeScript(const std::string& dir) {
    std::ofstream s(dir + "/despeckle.pelhost");
    for (const char* line : kScript) s << line << "\n";
}

// The G4 sheet through the plug-in, key-in by key-in as pelhost runs the script.
Phases pluginRun(const std::string& dir) {
    Phases p;
    hostsim::reset();
    hostsim::setApplicationPath({bench::ProgramDir()});
    hostsim::timings() = {};
    const double start = bench::ThreadSeconds();
    if (!hostsim::openDesign(dir + "/design.json").empty()) std::exit(2);
    for (const char* line : kScript)
        if (!hostsim::keyin(line).empty()) std::exit(3);
    hostsim::unloadAll();
    p.total = bench::ThreadSeconds() - start;
    p.host = hostsim::timings();
    for (const auto& r : hostsim::records())
        if (r.kind == "box" && r.text.find("has found") != std::string::npos) p.specks = std::atol(r.text.c_str() + r.text.find("found ") + 6);
    return p;
}

// A gray raster, which the plug-in's despeckle does not take, through the same
// host calls: an undo group, the whole raster read as one block, the library
// on its bitmap, the backup copy, the block written back.
Phases grayRun(const std::string& dir, const std::string& file) {
    Phases p;
    hostsim::reset();
    hostsim::timings() = {};
    const double start = bench::ThreadSeconds();
    if (!hostsim::openDesign(dir + "/design.json").empty()) std::exit(2);
    DgnRasterCollection& c = DgnRasterCollection::GetRasters(mdlModelRef_getActive());
    DgnRasterIterator* it = c.Begin();
    DgnRasterP r = it->GetCurrent();
    it->Release();
    MSRasterFileInfo info;
    if (!r || mdlRaster_fileInfoGet(&info, r) != 0) std::exit(4);
    mdlUndo_startGroup();
    imagefile::Image block = imagefile::blank(info.width, info.height, 8);
    MSRasterBlockFormat format{};
    format.colorMode = RASTERCOLOR_GRAY;
    MSRasterRect rect{0, 0, static_cast<double>(info.width), static_cast<double>(info.height)};
    Point2d size{info.width, info.height};
    if (mdlRaster_bitmapGet(block.pixels.data(), block.pixels.size(), &format, &rect, &size, r) != 0) std::exit(5);
    {
        using namespace dotpurge_cli;
        GlobalBlock bitmap = toDib(block);
        DOTPURGE_SESSION* session = DESPECKLE_Init("pelhost_bench", "despeckle");
        p.specks = findCommand("despeckle")->call(session, bitmap.get(), {kSpeck, kSpeck});
        DESPECKLE_Done(session);
        fromDib(bitmap.get(), block);
    }
    std::u16string from = hostsim::widen(dir + "/" + file), to = hostsim::widen(dir + "/backup-" + file);
    mdlRaster_fileClose(r, RASTER_UPDATE_ALL);
    if (mdlFile_copy(to.c_str(), from.c_str()) != 0) std::exit(6);
    mdlRaster_fileSourceOpen(r, RASTER_UPDATE_ALL);
    if (mdlRaster_bitmapSet(block.pixels.data(), block.pixels.size(), &format, &rect, &size, r, RASTER_UPDATE_ALL) != 0)
        std::exit(7);
    mdlUndo_endGroup();
    p.total = bench::ThreadSeconds() - start;
    p.host = hostsim::timings();
    hostsim::reset();
    return p;
}

// Runs `run` in a child (a fresh copy of `source` as `file` first) and
// brings back its phases and the kernel's peak memory, median of kRuns by total.
Phases phasesInChild(const std::string& dir, const std::string& source, const std::string& file,
                     const std::function<Phases()>& run, double* peakMB) {
    std::vector<std::pair<Phases, double>> runs;
    for (int i = 0; i < kRuns; ++i) {
        int fds[2];
        if (pipe(fds) != 0) std::exit(1);
        Phases got;
        bench::CopyFile(source, dir + "/" + file);
        std::remove((dir + "/" + file.substr(0, file.rfind('.')) + "-backup.tif").c_str());
        bench::ChildRun r = bench::RunInChild([&] {
            Phases p = run();
            return write(fds[1], &p, sizeof p) == static_cast<ssize_t>(sizeof p) ? 0 : 1;
        });
        close(fds[1]);
        if (r.status != 0 || read(fds[0], &got, sizeof got) != static_cast<ssize_t>(sizeof got)) {
            std::fprintf(stderr, "pelhost_bench: the host run failed (status %d)\n", r.status);
            std::exit(1);
        }
        close(fds[0]);
        runs.push_back({got, r.peakMB});
    }
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first.total < b.first.total; });
    *peakMB = runs[runs.size() / 2].second;
    return runs[runs.size() / 2].first;
}

void printPhases(const char* title, const Phases& p, double peakMB, double packedMB) {
    const hostsim::Timings& t = p.host;
    const double host = t.decode + t.blockRead + t.blockWrite + t.undoSnapshot + t.backup + t.encode;
    std::printf("\n%s: %ld specks, %.0f ms of processor time, peak memory %.0f MB (%.1fx the packed 1-bit raster of %.1f MB)\n",
                title, p.specks, p.total * 1e3, peakMB, peakMB / packedMB, packedMB);
    std::printf("  %-34s %9s %6s\n", "phase", "ms", "share");
    auto row = [&](const char* name, double s) { std::printf("  %-34s %9.1f %5.1f%%\n", name, s * 1e3, 100 * s / p.total); };
    row("decode (file to pixels)", t.decode);
    row("block read (mdlRaster_bitmapGet)", t.blockRead);
    row("library and plug-in", p.total - host);
    row("block write (pixels put, compared)", t.blockWrite);
    row("undo snapshot", t.undoSnapshot);
    row("backup (mdlFile_copy)", t.backup);
    row("encode (changed strips to file)", t.encode);
}

// The whole A0 1-bit raster through mdlRaster_bitmapGet and (unchanged, so no
// file write) mdlRaster_bitmapSet against memcpy of the same bytes.
void blockTransfer(const std::string& dir) {
    hostsim::reset();
    if (!hostsim::openDesign(dir + "/design.json").empty()) std::exit(2);
    DgnRasterCollection& c = DgnRasterCollection::GetRasters(mdlModelRef_getActive());
    DgnRasterIterator* it = c.Begin();
    DgnRasterP r = it->GetCurrent();
    it->Release();
    MSRasterFileInfo info;
    mdlRaster_fileInfoGet(&info, r);
    MSRasterBlockFormat format{};
    format.colorMode = RASTERCOLOR_MONOCHROME;
    MSRasterRect rect{0, 0, static_cast<double>(info.width), static_cast<double>(info.height)};
    Point2d size{info.width, info.height};
    const std::size_t bytes = (static_cast<std::size_t>(info.width) + 7) / 8 * static_cast<std::size_t>(info.height);
    std::vector<std::uint8_t> block(bytes, 1), other(bytes, 2);
    auto best = [](const std::function<void()>& f) {
        std::vector<double> t;
        for (int i = 0; i < 7; ++i) {
            const double s = bench::NowMs();
            f();
            t.push_back((bench::NowMs() - s) / 1e3);
        }
        return bench::Median(t);
    };
    const double copy = best([&] { std::memcpy(other.data(), block.data(), bytes); });
    const double get = best([&] { mdlRaster_bitmapGet(block.data(), bytes, &format, &rect, &size, r); });
    MSRasterRenderingInfo d;
    mdlRaster_renderingInfoGet(&d, r);
    MSRasterRenderingInfo dark = d;
    std::swap(dark.foreground, dark.background);
    mdlRaster_renderingInfoSet(r, &dark, 0);
    const double getDark = best([&] { mdlRaster_bitmapGet(other.data(), bytes, &format, &rect, &size, r); });
    mdlRaster_renderingInfoSet(r, &d, 0);
    const double set = best([&] { mdlRaster_bitmapSet(block.data(), bytes, &format, &rect, &size, r, RASTER_UPDATE_ALL); });
    std::printf("\nblock transfer of the whole A0 1-bit raster (%.1f MB), median of 7, wall\n", bytes / 1048576.0);
    std::printf("  %-44s %8.2f ms\n", "memcpy of the same bytes", copy * 1e3);
    std::printf("  %-44s %8.2f ms  %5.2fx memcpy\n", "mdlRaster_bitmapGet", get * 1e3, get / copy);
    std::printf("  %-44s %8.2f ms  %5.2fx memcpy\n", "mdlRaster_bitmapGet, inverted polarity", getDark * 1e3, getDark / copy);
    std::printf("  %-44s %8.2f ms  %5.2fx memcpy\n", "mdlRaster_bitmapSet, pixels compared, no change", set * 1e3, set / copy);
    hostsim::reset();
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/pelhost-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl, bin = bench::ProgramDir();
    const std::string g4 = dir + "/a0-g4.tif", gray = dir + "/a0-gray-lzw.tif";
    std::printf("pelhost_bench: whole-raster despeckle of A0 400 dpi, specks up to %dx%d pixels; leptonica %s\n", kSpeck,
                kSpeck, getLeptonicaVersion());
    if (bench::RunInChild([&] { return execute({bin + "/drawgen", g4, "--sheet", "A0", "--seed", "7"}); }).status != 0 ||
        bench::RunInChild([&] { return execute({bin + "/drawgen", gray, "--sheet", "A0", "--seed", "7", "--depth", "8"}); })
                .status != 0) {
        std::fprintf(stderr, "pelhost_bench: drawgen failed\n");
        return 1;
    }
    double packedMB = 0;
    {
        // Not held on to: the children start from this process's memory.
        const imagefile::Image sheet = imagefile::read(g4);
        packedMB = static_cast<double>(sheet.pixels.size()) / 1048576.0;
        std::ifstream file(g4, std::ios::binary | std::ios::ate);
        std::printf("sheet: %d x %d pixels, packed %.1f MB, G4 file %.2f MB\n", sheet.width, sheet.height, packedMB,
                    static_cast<double>(file.tellg()) / 1048576.0);
    }

    // 1. Whole commands.
    writeDesign(dir, "scan.tif");
    writeScript(dir);
    const std::string home = "HOME=" + dir, config = "XDG_CONFIG_HOME=" + dir + "/config";
    const Figures pel = medianOf([&] { bench::CopyFile(g4, dir + "/scan.tif"); std::remove((dir + "/scan-backup.tif").c_str()); },
                                 [&] {
                                     if (chdir(dir.c_str()) != 0) return 1;
                                     return execute({bin + "/pelhost", "--quiet", "design.json", "despeckle.pelhost"},
                                                    {home, config});
                                 },
                                 "pelhost");
    const std::string speck = std::to_string(kSpeck) + "x" + std::to_string(kSpeck);
    // dotpurge never writes over an existing file: each run starts without its output.
    const Figures cli = medianOf([&] { std::remove((dir + "/cli.tif").c_str()); },
                                 [&] { return execute({bin + "/dotpurge", "despeckle", g4, dir + "/cli.tif", "--max", speck}); },
                                 "dotpurge despeckle");
    const Figures lep = medianOf([] {}, [&] { return leptonicaPipeline(g4, dir + "/leptonica.tif"); }, "Leptonica");
    std::printf("\nwhole commands on the G4 sheet, median of %d runs (processor time is user + system)\n", kRuns);
    std::printf("  %-46s %9s %9s %9s %8s\n", "command", "cpu ms", "wall ms", "peak MB", "cpu/this");
    auto line = [&](const char* name, const Figures& f) {
        std::printf("  %-46s %9.0f %9.0f %9.0f %8.2f\n", name, f.cpu * 1e3, f.wall * 1e3, f.peakMB, pel.cpu / f.cpu);
    };
    line("pelhost: plug-in despeckle, whole raster", pel);
    line("dotpurge despeckle --max 1x1", cli);
    line("Leptonica: pixRead, pixConnCompBB, pixWrite G4", lep);
    std::printf("  pelhost peak memory: %.1fx the packed 1-bit raster (%.1f MB)\n", pel.peakMB / packedMB, packedMB);

    // 2. Where the host's time goes.
    double peak = 0;
    Phases p = phasesInChild(dir, g4, "scan.tif", [&] { return pluginRun(dir); }, &peak);
    printPhases("G4 sheet through the plug-in (as pelhost)", p, peak, packedMB);
    writeDesign(dir, "gray.tif");
    p = phasesInChild(dir, gray, "gray.tif", [&] { return grayRun(dir, "gray.tif"); }, &peak);
    printPhases("8-bit gray LZW scan through the same host calls", p, peak, packedMB);

    // 3. Block transfer.
    writeDesign(dir, "scan.tif");
    bench::CopyFile(g4, dir + "/scan.tif");
    bench::ChildRun r = bench::RunInChild([&] {
        blockTransfer(dir);
        return 0;
    });
    if (r.status != 0) return 1;
    std::string cleanup = "rm -rf '" + dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
