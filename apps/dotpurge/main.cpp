// dotpurge: the despeckle library from the command line.
//
//   dotpurge COMMAND IN OUT [options]
//
// Reads IN, hands it to the library as a packed bitmap in global memory, and
// writes the cleaned image to OUT in IN's file type, depth, palette and
// compression. Nothing is written when anything fails.
#include "commands.h"
#include "dib.h"
#include "imagefile/imagefile.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace dotpurge_cli;

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

int badUsage(const std::string& why) {
    std::fprintf(stderr, "dotpurge: %s\n\n%s", why.c_str(), usage().c_str());
    return kBadUsage;
}

int failed(const std::string& why) {
    std::fprintf(stderr, "dotpurge: %s\n", why.c_str());
    return kFailed;
}

const char* typeName(imagefile::FileType type) {
    switch (type) {
        case imagefile::FileType::Tiff: return "TIFF";
        case imagefile::FileType::Png: return "PNG";
        case imagefile::FileType::Bmp: return "BMP";
        case imagefile::FileType::Jpeg: return "JPEG";
    }
    return "image";
}

struct SessionCloser {
    void operator()(DOTPURGE_SESSION* s) const { DESPECKLE_Done(s); }
};

int run(std::vector<std::string> args) {
    // --max-pixels N, anywhere: the reader's pixel limit.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--max-pixels") continue;
        std::uint64_t pixels = 0;
        if (i + 1 >= args.size() || !imagefile::parsePixelCount(args[i + 1].c_str(), &pixels))
            return badUsage("--max-pixels needs a whole number of pixels above 0");
        imagefile::setMaxPixels(pixels);
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        --i;
    }
    const Command* command = args.empty() ? nullptr : findCommand(args[0]);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(command ? ("usage: dotpurge " + usage(*command)).c_str() : usage().c_str(), stdout);
            return kDone;
        }
    if (args.empty()) return badUsage("no command");
    if (!command) return badUsage("unknown command '" + args[0] + "'");
    if (args.size() < 3) return badUsage(std::string(command->name) + " needs IN and OUT");
    const std::string in = args[1], out = args[2];
    std::vector<std::int32_t> values;
    const std::string wrong =
        parseParameters(*command, std::vector<std::string>(args.begin() + 3, args.end()), values);
    if (!wrong.empty()) return badUsage(wrong);
    imagefile::FileType outType;
    try {
        outType = imagefile::typeFromName(out);
    } catch (const imagefile::Error& e) {
        return badUsage(e.what());
    }

    imagefile::Image image;
    try {
        image = imagefile::read(in);
    } catch (const imagefile::Error& e) {
        return failed(e.what());
    } catch (const std::bad_alloc&) {
        return failed(in + ": not enough memory to read it");
    }
    if (image.type == imagefile::FileType::Jpeg)
        return failed(in + ": JPEG files cannot be written back; convert it to TIFF, PNG or BMP first");
    if (outType != image.type)
        return badUsage(out + ": the result is written as a " + typeName(image.type) + " file like " + in +
                        "; name it so");

    try {
        const int swapped = command->blackAsZero ? blackValueToZero(image) : 0;
        GlobalBlock bitmap = toDib(image);
        std::unique_ptr<DOTPURGE_SESSION, SessionCloser> session(DESPECKLE_Init("dotpurge", command->name));
        if (!session) return failed("cannot open a dotpurge session");

        const auto start = std::chrono::steady_clock::now();
        const std::int64_t result = command->call(session.get(), bitmap.get(), values);
        const DWORD systemCode = GetLastError();
        const auto stop = std::chrono::steady_clock::now();
        if (result < 0) return failed(in + ": " + failureText(result, systemCode));

        fromDib(bitmap.get(), image);
        swapValues(image, swapped);
        imagefile::write(out, image);
        const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
        std::printf("%s: %s in %.1f ms\n", in.c_str(), command->outcome(result, values).c_str(), ms);
        return kDone;
    } catch (const imagefile::Error& e) {
        return failed(e.what());
    } catch (const DibError& e) {
        return failed(in + ": " + e.what());
    } catch (const std::bad_alloc&) {
        return failed(in + ": not enough memory to despeckle it");
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}
