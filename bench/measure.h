// Timing, peak memory and the machine line of the benchmark.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Milliseconds on a steady clock.
double NowMs();

// The growth of the process's resident memory over one measured call: the
// kernel's peak counter is reset before the call and read after it. Large
// allocations are mapped and unmapped by malloc (see ConfigureAllocator), so
// what one case freed does not hide what the next one allocates.
class PeakMemory {
  public:
    void Start();
    double ExtraMB() const;  // peak resident memory above the start, in MB

  private:
    long startKB_ = 0;
};

// Makes malloc map every block of 64 KB or more on its own and return it to
// the system when it is freed, so the peak counter sees each case's memory.
void ConfigureAllocator();

// "machine: <cpu>, <cores> cores, <memory> GB, <system>, <compiler>; <peers>".
std::string MachineLine(const std::string& peers);

// The folder of the running program (where the build puts the programs the
// benchmarks start).
std::string ProgramDir();

// Processor seconds of the calling thread.
double ThreadSeconds();

// The middle value (the upper one of an even count).
double Median(std::vector<double> values);

// Copies a file's bytes, so a run starts from a fresh file.
void CopyFile(const std::string& from, const std::string& to);

// A child process as the kernel accounts it: processor time (user and
// system), wall time, peak resident memory, exit status (128: killed).
struct ChildRun {
    double cpu = 0, wall = 0, peakMB = 0;
    int status = 0;
};

// Runs `child` in a new process whose exit status is its result.
ChildRun RunInChild(const std::function<int()>& child);

}  // namespace bench
