// drawgen: writes a synthetic noisy scanned drawing as an image file.
#include "drawgen.h"
#include "imagefile/imagefile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Printed with exit status 0 for --help, and after the error line for any Usage error.
const char kUsage[] =
    "usage: drawgen OUT.(tif|png|bmp) [--sheet A4|A1|A0] [--dpi N] [--size WxH] [--seed N]\n"
    "               [--specks N] [--white-on-black] [--depth 1|8|24]\n"
    "\n"
    "Draws a synthetic engineering drawing with scanner noise and writes it.\n"
    "  --sheet NAME      sheet size: A4 (300 dpi, default), A1 or A0 (400 dpi)\n"
    "  --dpi N           resolution; with a sheet, its pixel size follows\n"
    "  --size WxH        size in pixels (instead of a sheet)\n"
    "  --seed N          drawing and noise seed (default 1)\n"
    "  --specks N        loose specks per square inch (default 4; 0: clean)\n"
    "  --white-on-black  white ink on a black ground\n"
    "  --depth 1|8|24    1-bit (default; TIFF with CCITT G4), 8-bit gray or\n"
    "                    24-bit colour with the same ink\n";

// Most loose specks per square inch: far more than any scanner leaves.
constexpr double kMostSpecks = 10000;

// Marks errors in the command line: main prints these with the usage text and exit status 2, while
// other exceptions get status 1 and no usage text.
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the whole argument as a double. "12abc", an empty string, "inf" and "nan" are all refused,
// so every caller can range-check the result without further tests.
double number(const std::string& option, const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v)) throw Usage(option + " needs a number, not '" + text + "'");
    return v;
}

// Builds the output image from the sheet's ink bits. At depth 1 the bytes are used as they are; at
// depths 8 and 24 each pixel is expanded one at a time.
imagefile::Image render(const drawgen::Sheet& sheet, int depth, bool whiteOnBlack) {
    imagefile::Image image = imagefile::blank(sheet.width, sheet.height, depth);
    if (depth == 1) {
        // Sheet bytes hold ink as 1. With white on black, every byte is inverted, including the
        // unused low bits of each row's last byte.
        image.pixels = sheet.bytes;
        if (whiteOnBlack)
            for (auto& b : image.pixels) b = static_cast<std::uint8_t>(~b);
        return image;
    }
    // Paper and ink: white and black in gray, off-white and a dark blue in colour.
    const std::uint8_t paper[3] = {250, 248, 240}, ink[3] = {24, 32, 96};
    // White on black swaps the two colours, so colour output becomes off-white strokes on a dark
    // blue ground.
    const std::uint8_t* ground = whiteOnBlack ? ink : paper;
    const std::uint8_t* fore = whiteOnBlack ? paper : ink;
    for (int y = 0; y < sheet.height; ++y) {
        std::uint8_t* out = image.row(y);
        for (int x = 0; x < sheet.width; ++x) {
            const bool on = sheet.ink(x, y);
            if (depth == 8) {
                // Gray ignores the colour pair and uses only 0 and 255. Ink on a normal sheet
                // gives true != false, so 0 (black). Ink with white on black gives true != true,
                // so 255.
                out[x] = on != whiteOnBlack ? 0 : 255;
            } else {
                const std::uint8_t* c = on ? fore : ground;
                std::memcpy(out + 3 * x, c, 3);
            }
        }
    }
    return image;
}

int run(int argc, char** argv) {
    std::string out, sheetName = "A4";
    double dpi = 0;
    int width = 0, height = 0, depth = 1;
    bool whiteOnBlack = false;
    drawgen::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing i, so the loop skips it. An option given as the
        // last argument is refused.
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) throw Usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--sheet") {
            sheetName = value();
        } else if (a == "--dpi") {
            dpi = number(a, value());
            // The same range that generate enforces, checked here so the message names the option.
            if (dpi < 10 || dpi > 10000) throw Usage("--dpi must be 10 to 10000");
        } else if (a == "--size") {
            const std::string v = value();
            const auto x = v.find('x');
            const auto side = [&](const std::string& part) {
                // At most six digits keeps std::stoi clear of overflow, and allowing only digits
                // refuses signs and spaces. With "10x20x30", the height part "20x30" fails here.
                if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
                    throw Usage("--size needs WxH in whole pixels, not '" + v + "'");
                return std::stoi(part);
            };
            if (x == std::string::npos) throw Usage("--size needs WxH in whole pixels, not '" + v + "'");
            width = side(v.substr(0, x));
            height = side(v.substr(x + 1));
            // Catches zero sides such as "0x500", which pass the digit test.
            if (width <= 0 || height <= 0) throw Usage("--size needs WxH in whole pixels, not '" + v + "'");
        } else if (a == "--seed") {
            const double seed = number(a, value());
            // The range test comes first because converting an out-of-range double to uint32 is
            // undefined. The round trip refuses fractions: 1.5 becomes 1, and 1.0 != 1.5.
            if (seed < 0 || seed > 4294967295.0 || seed != static_cast<double>(static_cast<std::uint32_t>(seed)))
                throw Usage("--seed must be a whole number from 0 to 4294967295");
            options.seed = static_cast<std::uint32_t>(seed);
        } else if (a == "--specks") {
            options.specksPerSquareInch = number(a, value());
            if (!(options.specksPerSquareInch >= 0 && options.specksPerSquareInch <= kMostSpecks))
                throw Usage("--specks must be 0 to " + std::to_string(static_cast<int>(kMostSpecks)));
        } else if (a == "--white-on-black") {
            whiteOnBlack = true;
        } else if (a == "--depth") {
            const double d = number(a, value());
            // Compared as a number, so "8.0" is accepted as 8.
            if (d != 1 && d != 8 && d != 24) throw Usage("--depth must be 1, 8 or 24");
            depth = static_cast<int>(d);
        } else if (!a.empty() && a[0] == '-') {
            throw Usage("unknown option " + a);
        } else if (out.empty()) {
            out = a;
        } else {
            throw Usage("one output file only");
        }
    }
    if (out.empty()) throw Usage("no output file");
    imagefile::FileType type;
    try {
        // Working out the file type before drawing means a bad file name fails at once, not after
        // a large sheet is generated.
        type = imagefile::typeFromName(out);
    } catch (const imagefile::Error& e) {
        throw Usage(e.what());
    }
    if (type == imagefile::FileType::Jpeg) throw Usage("JPEG files cannot be written");

    // Always applied, even with --size: the sheet still supplies the dpi, which is 300 for A4 or
    // the --dpi value.
    if (!drawgen::sheetOptions(sheetName, dpi, options)) throw Usage("unknown sheet " + sheetName);
    // --size overrides only the pixel size that sheetOptions set.
    if (width > 0) {
        options.width = width;
        options.height = height;
    }
    drawgen::Sheet sheet;
    try {
        sheet = drawgen::generate(options);
    } catch (const std::invalid_argument& e) {
        // generate's own checks, such as the 16-pixel minimum for a --size value, come out as
        // usage errors.
        throw Usage(e.what());
    }

    imagefile::Image image = render(sheet, depth, whiteOnBlack);
    image.type = type;
    image.xDpi = image.yDpi = sheet.dpi;
    // PNG uses Deflate and BMP is uncompressed. Any other type gets CCITT G4 for 1-bit images and
    // LZW for 8 or 24 bits.
    image.compression = type == imagefile::FileType::Png   ? imagefile::Compression::Deflate
                        : type == imagefile::FileType::Bmp ? imagefile::Compression::None
                        : depth == 1                       ? imagefile::Compression::CcittG4
                                                           : imagefile::Compression::Lzw;
    imagefile::write(out, image);
    std::printf("%s: %d x %d pixels, %g dpi, %d-bit, %d specks of noise\n", out.c_str(), sheet.width,
                sheet.height, sheet.dpi, depth, sheet.specks);
    return 0;
}

}  // namespace

// Exit status 2 for command-line errors, 1 for failures while drawing or writing.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Usage& e) {
        std::fprintf(stderr, "drawgen: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drawgen: %s\n", e.what());
        return 1;
    }
}
