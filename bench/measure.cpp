/*
 * Times benchmark runs and reads memory use from the process's own accounting: the steady clock,
 * the thread's processor clock, /proc/self/status after the kernel's peak counter is reset, and
 * wait4 for forked children. ConfigureAllocator makes large freed blocks leave the resident size,
 * which PeakMemory's readings depend on. MachineLine builds the report header from /proc/cpuinfo
 * and uname.
 */
#include "measure.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
    // Read after the reset, so ExtraMB counts only growth past this point.
    startKB_ = StatusKB("VmRSS");
}

// A peak 3072 kB above the start gives 3.0 MB.
double PeakMemory::ExtraMB() const { return double(StatusKB("VmHWM") - startKB_) / 1024.0; }

void ConfigureAllocator() {
    constexpr int kMapThresholdBytes = 64 * 1024;
    // Setting the threshold also stops glibc from raising it after large frees; the trim threshold
    // returns free heap top above 64 KB.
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

std::string ProgramDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    // If readlink fails, n is -1 and the path is empty, so the result is empty too.
    std::string p(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    return p.substr(0, p.rfind('/'));
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Taken by value, so sorting leaves the caller's vector as it was; four values give index 2.
    return values[values.size() / 2];
}

void CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

ChildRun RunInChild(const std::function<int()>& child) {
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const double start = NowMs();
    pid_t pid = fork();
    if (pid == 0) {
        const int status = child();
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors the child inherited; output was
        // flushed just above.
        _exit(status);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    ChildRun r;
    r.wall = (NowMs() - start) / 1e3;
    r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    r.peakMB = static_cast<double>(ru.ru_maxrss) / 1024.0;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return r;
}

}  // namespace bench
