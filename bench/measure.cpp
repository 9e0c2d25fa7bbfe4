#include "measure.h"

#include <malloc.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bench {

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
    throw std::runtime_error("no " + field + " in /proc/self/status");
}

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.compare(0, 10, "model name") == 0) return line.substr(line.find(':') + 2);
    return "unknown processor";
}

}  // namespace

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void PeakMemory::Start() {
    // Writing 5 to clear_refs resets the peak resident size to the current one.
    std::ofstream("/proc/self/clear_refs") << "5";
    startKB_ = StatusKB("VmRSS");
}

double PeakMemory::ExtraMB() const { return double(StatusKB("VmHWM") - startKB_) / 1024.0; }

void ConfigureAllocator() {
    constexpr int kMapThresholdBytes = 64 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kMapThresholdBytes);
}

std::string MachineLine(const std::string& peers) {
    utsname system{};
    uname(&system);
    std::ostringstream line;
    const double memoryGB = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE)) / 1e9;
    line.precision(3);
    line << "machine: " << CpuModel() << ", " << std::thread::hardware_concurrency()
         << " cores (1 used), " << memoryGB << " GB, " << system.sysname << " " << system.release
         << " " << system.machine << ", "
#if defined(__clang__)
         << "clang " << __clang_version__
#else
         << "gcc " << __VERSION__
#endif
         << "; " << peers;
    return line.str();
}

}  // namespace bench
