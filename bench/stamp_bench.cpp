// stamp_bench: the stamp command end to end on an A0 scan at 400 dpi
// (`drawgen --sheet A0 --seed 7`, 1 bit, CCITT G4), 10,000 line elements
// stamped into it with the factory settings (all elements over the raster,
// the stamped elements removed).
//
// Each case is a design of its own: the lines, seeded, either spread over the
// whole sheet or all inside one A4-sized corner (then only that corner's
// pixels are read and written). The command runs twice over:
//   - pelhost running the script (mdl load, pelmend stamp, answer, point) as
//     a child process: its processor time and peak memory as the kernel
//     counts them, minus the same script without the stamp (opening the
//     design of 10,000 elements and loading the plug-in);
//   - the stamp's key-ins in a child through the host library, with the
//     host's own clocks: where the time goes (reading the file, the block
//     read and write, the undo copy, the backup, writing the file) and the
//     rest, the plug-in's two passes (scanning, clipping, stroking, drawing
//     and removing the elements).
// Medians of kRuns runs; every run starts from a fresh copy of the scan.
#include <host/mdl.h>
#include <host/simulator.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "measure.h"

namespace {

constexpr int kRuns = 3;
constexpr int kLines = 10000;
// A0 at 400 dpi, as drawgen draws it; one design unit a pixel.
constexpr int kSheetWidth = 13244, kSheetHeight = 18724;
// A4 at 400 dpi: the corner of the second case.
constexpr int kCornerWidth = 3307, kCornerHeight = 4677;
constexpr int kLongestLine = 400;  // pixels

struct Case {
    const char* what;
    int width, height;  // the area the lines lie in (from the sheet's lower-left corner)
    int weight;
};

// The design: the scan and kLines lines of up to kLongestLine pixels in the
// case's area.
void writeDesign(const std::string& dir, const Case& c) {
    std::mt19937 random(18);
    std::uniform_int_distribution<int> x(0, c.width - 1), y(0, c.height - 1), d(-kLongestLine / 2, kLongestLine / 2);
    std::ofstream out(dir + "/design.json");
    out << "{\"models\": [{\"name\": \"Default\", \"rasters\": [{\"file\": \"scan.tif\", \"origin\": [0, 0, 0]}],\n"
        << " \"elements\": [\n";
    for (int i = 0; i < kLines; ++i) {
        int x0 = x(random), y0 = y(random);
        int x1 = std::clamp(x0 + d(random), 0, c.width - 1), y1 = std::clamp(y0 + d(random), 0, c.height - 1);
        out << (i ? ",\n" : "") << "  {\"type\": \"line\", \"weight\": " << c.weight << ", \"points\": [[" << x0 << ", "
            << y0 << "], [" << x1 << ", " << y1 << "]]}";
    }
    out << "]}]}\n";
}

const std::vector<std::string> kOpen = {"answer ok", "mdl load pelmend"};
const std::vector<std::string> kStamp = {"set s__globals.StampMode 5", "pelmend stamp", "answer yes", "point 10,10"};

void writeScript(const std::string& path, bool stamp) {
    std::ofstream s(path);
    for (const auto& line : kOpen) s << line << "\n";
    if (stamp)
        for (const auto& line : kStamp) s << line << "\n";
}

// pelhost on a script, its output dropped.
int pelhost(const std::string& dir, const std::string& script) {
    if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stdout)) return 127;
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    const std::string program = bench::ProgramDir() + "/pelhost";
    execl(program.c_str(), program.c_str(), "design.json", script.c_str(), static_cast<char*>(nullptr));
    return 127;
}

// The phases of one stamp in the host library (seconds), written to a pipe.
struct Phases {
    double total = 0;
    hostsim::Timings host;
    int elementsLeft = -1;
};

Phases stampInHost(const std::string& dir) {
    Phases p;
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    hostsim::reset();
    hostsim::setApplicationPath({bench::ProgramDir()});
    if (!hostsim::openDesign(dir + "/design.json").empty()) std::exit(2);
    for (const auto& line : kOpen)
        if (!hostsim::keyin(line).empty()) std::exit(3);
    hostsim::timings() = {};
    const double start = bench::ThreadSeconds();
    for (const auto& line : kStamp)
        if (!hostsim::keyin(line).empty()) std::exit(3);
    p.total = bench::ThreadSeconds() - start;
    p.host = hostsim::timings();
    hostsim::keyin("design save");
    std::ifstream saved(dir + "/design.json");
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    p.elementsLeft = 0;
    for (std::size_t at = text.find("\"line\""); at != std::string::npos; at = text.find("\"line\"", at + 1))
        ++p.elementsLeft;
    hostsim::unloadAll();
    return p;
}

Phases phasesInChild(const std::string& dir) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    bench::ChildRun r = bench::RunInChild([&] {
        close(fds[0]);
        Phases p = stampInHost(dir);
        return write(fds[1], &p, sizeof p) == static_cast<ssize_t>(sizeof p) ? 0 : 1;
    });
    close(fds[1]);
    Phases p;
    if (read(fds[0], &p, sizeof p) != static_cast<ssize_t>(sizeof p) || r.status != 0) {
        std::fprintf(stderr, "stamp_bench: the host run failed (status %d)\n", r.status);
        std::exit(1);
    }
    close(fds[0]);
    return p;
}

}  // namespace

int main() {
    const std::string dir = "/tmp/pelmend-stamp-bench";
    if (std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()) != 0) return 1;
    const std::string sheet = dir + "/a0.tif";
    if (std::system((bench::ProgramDir() + "/drawgen " + sheet + " --sheet A0 --seed 7 > /dev/null").c_str()) != 0) {
        std::fprintf(stderr, "stamp_bench: drawgen failed\n");
        return 1;
    }
    std::printf("stamp_bench: 10,000 line elements stamped into an A0 400 dpi 1-bit G4 scan (%d x %d pixels),\n"
                "StampMode 5, StampDelete 1; median of %d runs, processor seconds\n",
                kSheetWidth, kSheetHeight, kRuns);
    std::printf("%s\n\n", bench::MachineLine("pelhost and the host library").c_str());
    const Case cases[] = {
        {"lines over the whole sheet, weight 0", kSheetWidth, kSheetHeight, 0},
        {"lines over the whole sheet, weight 4", kSheetWidth, kSheetHeight, 4},
        {"lines in an A4 corner, weight 0", kCornerWidth, kCornerHeight, 0},
    };
    std::printf("%-38s %9s %9s %8s | %7s %7s %7s %7s %7s %7s %8s\n", "case", "pelhost", "stamp", "peak MB", "decode",
                "read", "write", "undo", "backup", "encode", "plug-in");
    for (const Case& c : cases) {
        writeDesign(dir, c);
        writeScript(dir + "/open.pelhost", false);
        writeScript(dir + "/stamp.pelhost", true);
        std::vector<double> whole, opening, peak;
        std::vector<Phases> phases;
        for (int i = 0; i < kRuns; ++i) {
            bench::CopyFile(sheet, dir + "/scan.tif");
            std::remove((dir + "/scan-backup.tif").c_str());
            bench::ChildRun open = bench::RunInChild([&] { return pelhost(dir, "open.pelhost"); });
            bench::CopyFile(sheet, dir + "/scan.tif");
            bench::ChildRun stamp = bench::RunInChild([&] { return pelhost(dir, "stamp.pelhost"); });
            if (open.status != 0 || stamp.status != 0) {
                std::fprintf(stderr, "stamp_bench: pelhost failed (%d, %d)\n", open.status, stamp.status);
                return 1;
            }
            whole.push_back(stamp.cpu), opening.push_back(open.cpu), peak.push_back(stamp.peakMB);
            bench::CopyFile(sheet, dir + "/scan.tif");
            std::remove((dir + "/scan-backup.tif").c_str());
            writeDesign(dir, c);  // the host run saves the design
            phases.push_back(phasesInChild(dir));
            writeDesign(dir, c);
        }
        std::sort(phases.begin(), phases.end(), [](const Phases& a, const Phases& b) { return a.total < b.total; });
        const Phases& p = phases[phases.size() / 2];
        const double host = p.host.decode + p.host.blockRead + p.host.blockWrite + p.host.undoSnapshot + p.host.backup +
                            p.host.encode;
        std::printf("%-38s %9.2f %9.2f %8.0f | %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %8.2f%s\n", c.what, bench::Median(whole),
                    bench::Median(whole) - bench::Median(opening), bench::Median(peak), p.host.decode, p.host.blockRead, p.host.blockWrite,
                    p.host.undoSnapshot, p.host.backup, p.host.encode, p.total - host,
                    p.elementsLeft == 0 ? "" : "  (elements left!)");
    }
    std::printf("\npelhost: the whole script; stamp: pelhost minus the same script without the stamp.\n"
                "decode ... encode: the host's clocks during the stamp; plug-in: the rest of the stamp.\n");
    return 0;
}
