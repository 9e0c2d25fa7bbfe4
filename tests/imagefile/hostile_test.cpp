// Hostile and damaged image files: each is refused with its name and the
// reason, without the memory or the time its claimed size would take. Every
// read runs in a child process with an address-space limit (outside the
// sanitizer build, whose shadow memory needs the address space) and a CPU
// limit, so a reader that tried to allocate or decode the claimed image
// would fail there instead of passing slowly.
#include "imagefile/imagefile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELMEND_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PELMEND_ASAN 1
#endif

// Address space the child may use, and its peak resident size the test
// accepts: the test program itself needs some tens of megabytes.
[[maybe_unused]] constexpr rlim_t kAddressSpaceBytes = rlim_t{1} << 30;
constexpr long kPeakResidentKiB = 256 * 1024;
// CPU seconds the child may use; a refusal takes milliseconds.
constexpr rlim_t kCpuSeconds = 20;

std::string hostile(const std::string& name) { return std::string(HOSTILE_DIR) + "/" + name; }

struct Outcome {
    char kind = '?';      // 'T' too large, 'E' other Error, 'M' bad_alloc, 'R' read, 'S' signal
    std::string message;  // what() of the error
    long peakKiB = 0;     // the child's peak resident size
};

// Reads `path` in a child process under the limits above. `pixels`, when
// not 0, is set with setMaxPixels; `environment`, when given, becomes
// PELMEND_MAX_PIXELS.
Outcome readInChild(const std::string& path, std::uint64_t pixels = 0, const char* environment = nullptr) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
#ifndef PELMEND_ASAN
        const rlimit as{kAddressSpaceBytes, kAddressSpaceBytes};
        ::setrlimit(RLIMIT_AS, &as);
#endif
        const rlimit cpu{kCpuSeconds, kCpuSeconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
        if (environment) ::setenv(imagefile::kMaxPixelsVariable, environment, 1);
        imagefile::setMaxPixels(pixels);
        std::string report;
        try {
            imagefile::read(path);
            report = "R";
        } catch (const imagefile::TooLarge& e) {
            report = std::string("T") + e.what();
        } catch (const imagefile::Error& e) {
            report = std::string("E") + e.what();
        } catch (const std::bad_alloc&) {
            report = "M";
        }
        ssize_t ignored = ::write(fds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Outcome out;
    out.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || report.empty()) {
        out.kind = 'S';
        return out;
    }
    out.kind = report[0];
    out.message = report.substr(1);
    return out;
}

struct HostileCase {
    const char* file;
    char kind;          // 'T' or 'E'
    const char* reason;  // part of the message after the file's name
};

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, IsRefusedWithItsNameWithinBoundedMemory) {
    const HostileCase& c = GetParam();
    const std::string path = hostile(c.file);
    const Outcome out = readInChild(path);
    EXPECT_EQ(out.kind, c.kind) << out.message;
    EXPECT_EQ(out.message.rfind(path + ": ", 0), 0u) << out.message;
    EXPECT_NE(out.message.find(c.reason), std::string::npos) << out.message;
    EXPECT_LT(out.peakKiB, kPeakResidentKiB);
}

INSTANTIATE_TEST_SUITE_P(
    Claims, HostileFile,
    ::testing::Values(
        HostileCase{"tiff-tile-65536x65536.tif", 'E', "damaged TIFF file"},
        HostileCase{"tiff-tile-2097152-rgb.tif", 'E', "TIFF"},
        HostileCase{"tiff-strip-100000x100000.tif", 'E', "damaged TIFF file"},
        HostileCase{"tiff-rgb16-20000x20000-lzw.tif", 'E', "cannot hold the"},
        HostileCase{"png-100000x100000-rgb.png", 'E', "damaged PNG file"},
        HostileCase{"png-65536x65536-rgba.png", 'E', "cannot hold an image of 65536 x 65536"},
        HostileCase{"png-20000x20000-gray.png", 'E', "damaged PNG file"},
        HostileCase{"jpeg-progressive-61197x22783.jpg", 'T', "larger than the limit of 600000000 pixels"},
        HostileCase{"jpeg-progressive-20000x20000.jpg", 'E', "cannot hold an image of 20000 x 20000"},
        HostileCase{"jpeg-progressive-64x64-truncated.jpg", 'E', "damaged JPEG file"},
        HostileCase{"bmp-30000x30000-no-rows.bmp", 'E', "damaged BMP file"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
        std::string name;
        for (const char* p = info.param.file; *p && *p != '.'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

class PixelLimit : public ::testing::Test {
  protected:
    // A valid 300 x 200 gray PNG: 60000 pixels.
    void SetUp() override {
        path_ = ::testing::TempDir() + "pixel-limit-300x200.png";
        imagefile::Image image = imagefile::blank(300, 200, 8);
        image.type = imagefile::FileType::Png;
        image.compression = imagefile::Compression::Deflate;
        imagefile::write(path_, image);
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

TEST_F(PixelLimit, SetByTheProgramOrTheEnvironment) {
    struct Case {
        std::uint64_t set;
        const char* environment;
        char kind;
    };
    const Case cases[] = {
        {0, nullptr, 'R'},        // the default admits it
        {60000, nullptr, 'R'},    // exactly the limit
        {59999, nullptr, 'T'},    // one pixel short
        {0, "59999", 'T'},        // the variable sets it
        {60000, "59999", 'R'},    // the program's setting wins
        {0, "a lot", 'R'},        // a variable that is no number leaves the default
    };
    for (const Case& c : cases) {
        const Outcome out = readInChild(path_, c.set, c.environment);
        EXPECT_EQ(out.kind, c.kind) << c.set << " " << (c.environment ? c.environment : "-") << ": " << out.message;
        if (c.kind == 'T') {
            EXPECT_EQ(out.message, path_ + ": image of 300 x 200 pixels is larger than the limit of 59999 pixels");
        }
    }
}

TEST(PixelCount, ParsesWholePositiveNumbersOnly) {
    std::uint64_t v = 0;
    EXPECT_TRUE(imagefile::parsePixelCount("600000000", &v));
    EXPECT_EQ(v, 600000000u);
    for (const char* bad : {"", "0", "-5", "1e9", "12 ", "99999999999999999999"})
        EXPECT_FALSE(imagefile::parsePixelCount(bad, &v)) << bad;
}

}  // namespace
