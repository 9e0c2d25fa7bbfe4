// Timing, peak memory and the machine line of the benchmark.
#pragma once

#include <string>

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

}  // namespace bench
