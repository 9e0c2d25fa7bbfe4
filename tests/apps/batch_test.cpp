// dotpurge over a folder of scans: outputs, report rows, exit codes, nothing
// written for a file that fails, inputs untouched unless --in-place, backups.
#include "../common/keptfiles.h"
#include "imagefile/imagefile.h"
#include "pictures.h"
#include "run.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using imagefile::Color;
using imagefile::FileType;
using imagefile::Image;

namespace {

// Fully opaque colours, compared against palette entries by the helpers below.
const Color kWhite{255, 255, 255, 255};
const Color kBlack{0, 0, 0, 255};

// A 1-bit page of a picture ('#' ink) at 300 dpi; `inkColour` is the colour
// of the set bits, the paper the other.
Image picture(const char* const* rows, int height, Color inkColour = kBlack) {
    // The width comes from the first row, so every row must have the same length as the first.
    const int width = static_cast<int>(std::strlen(rows[0]));
    Image im = imagefile::blank(width, height, 1);
    // Palette index 0 is the paper and index 1 the ink. Black ink gets white paper; any other ink
    // gets black paper.
    im.palette = {inkColour == kBlack ? kWhite : kBlack, inkColour};
    im.xDpi = im.yDpi = 300;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rows[y][x] == '#') im.row(y)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return im;
}

std::vector<std::string> picture(const Image& im) {
    std::vector<std::string> rows;
    for (int y = 0; y < im.height; ++y) {
        std::string row;
        for (int x = 0; x < im.width; ++x) {
            const int v = (im.row(y)[x / 8] >> (7 - x % 8)) & 1;
            // A pixel becomes '#' when its palette entry is black, whatever its index. A
            // white-on-black page therefore reads back inverted, and InkSaysWhichPixelsAreSpecks
            // relies on that.
            row += im.palette[static_cast<std::size_t>(v)] == kBlack ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> rowsOf(const char* const* rows, int height) { return {rows, rows + height}; }

void writeAs(const std::string& path, Image im, FileType type) {
    // The parent folders are created first, so paths such as "sub/deeper/c.png" can be written
    // directly.
    fs::create_directories(fs::path(path).parent_path());
    im.type = type;
    // TIFFs are written with CCITT G4 and every other type with Deflate, so a.tif's compression
    // can be checked after cleaning.
    im.compression = type == FileType::Tiff ? imagefile::Compression::CcittG4 : imagefile::Compression::Deflate;
    imagefile::write(path, im);
}

// A 16-bit gray TIFF: a depth the image-file layer cannot keep.
void writeGray16(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    // A white 16 x 8 page in a single strip; row 4 gets one black pixel at x = 3.
    std::vector<std::uint16_t> row(16, 65535);
    for (std::uint32_t y = 0; y < 8; ++y) {
        row[3] = y == 4 ? 0 : 65535;  // one speck
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> filesUnder(const fs::path& dir) {
    std::set<std::string> names;
    // A folder that does not exist gives an empty set, so a test can assert that no output was
    // written at all.
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.insert(e.path().lexically_relative(dir).string());
    return names;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops each '\n', and a trailing newline adds no empty last element.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class Batch : public ::testing::Test {
  protected:
    void SetUp() override {
        // Makes the scratch folder traversable by other users, so runs dropped to nobody can still
        // reach the files beneath it.
        fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(in);
    }
    // The folder of scans: two small pages with three specks each, a
    // two-page G4 TIFF with six one-pixel specks a page, a truncated TIFF
    // and a 16-bit gray TIFF.
    void writeScans() {
        const Image specks = picture(kSpecksBefore, kSpecksHeight);
        writeAs(in + "/a.tif", specks, FileType::Tiff);
        writeAs(in + "/b.png", specks, FileType::Png);
        kept::writeG4TwoPages(in + "/multi.tif");
        Image big = imagefile::blank(400, 300, 1);
        // A 400 x 300 uncompressed page with every seventh byte non-zero; the file is then cut to
        // half its length, so reading it fails partway.
        for (std::size_t i = 0; i < big.pixels.size(); i += 7) big.pixels[i] = 0x5A;
        big.compression = imagefile::Compression::None;
        imagefile::write(in + "/trunc.tif", big);
        fs::resize_file(in + "/trunc.tif", fs::file_size(in + "/trunc.tif") / 2);
        writeGray16(in + "/deep.tif");
    }
    // The arguments are pasted in verbatim, so callers must quote paths themselves.
    Outcome dotpurge(const std::string& args) { return run(quoted(DOTPURGE_PROGRAM) + " " + args); }

    ScratchDir scratch{"dotpurge-batch"};
    const std::string in = scratch / "scans";
    const std::string out = scratch / "clean";
};

TEST_F(Batch, FolderToOutDirReportsEveryFileInOrderAndWritesNothingForTheBadOnes) {
    writeScans();
    std::map<std::string, std::string> before;
    // The input bytes are recorded before the run, to prove afterwards that nothing was modified
    // in place.
    for (const std::string& name : filesUnder(in)) before[name] = bytesOf(in + "/" + name);

    const std::string report = scratch / "report.csv";
    const Outcome r = dotpurge("despeckle " + quoted(in) + " --out-dir " + quoted(out) + " --jobs 2 --report " +
                               quoted(report));
    // Exit status 1 means at least one file failed; the good files are still written.
    EXPECT_EQ(1, r.status) << r.output;

    // Each failure is one line naming its file.
    const std::vector<std::string> said = lines(r.output);
    // Only the two failures are printed, one line each and sorted by name, even though two jobs
    // run in parallel.
    ASSERT_EQ(2u, said.size()) << r.output;
    EXPECT_EQ(0u, said[0].find("dotpurge: " + in + "/deep.tif: ")) << said[0];
    EXPECT_EQ(0u, said[1].find("dotpurge: " + in + "/trunc.tif: ")) << said[1];

    // Nothing is written for deep.tif or trunc.tif; the three good files appear under their own
    // names.
    EXPECT_EQ((std::set<std::string>{"a.tif", "b.png", "multi.tif"}), filesUnder(out));
    for (const auto& [name, bytes] : before) EXPECT_TRUE(bytes == bytesOf(in + "/" + name)) << name << " changed";

    const std::vector<std::string> rows = lines(bytesOf(report));
    // A header plus one row per file, in name order.
    ASSERT_EQ(6u, rows.size()) << bytesOf(report);
    EXPECT_EQ(0u, rows[0].find("file,output,status,pages,width,height,bits,dpi,bytes,max_speck,specks,pixels_changed,sizes"));
    struct Row {
        const char* file;
        const char* start;  // what the row begins with after the file name
    } expected[] = {
        {"a.tif", ",cleaned,1,12,7,1,300,"},
        {"b.png", ",cleaned,1,12,7,1,300,"},
        {"deep.tif", ",failed,1,16,8,"},
        {"multi.tif", ",cleaned,2,96,64,1,300,"},
        {"trunc.tif", ",failed,0,"},
    };
    for (std::size_t k = 0; k < 5; ++k) {
        const std::string file = in + "/" + expected[k].file;
        // A failed row has an empty output column; a cleaned row names the file under the output
        // folder.
        const std::string output = rows[k + 1].find(",cleaned,") != std::string::npos ? out + "/" + expected[k].file : "";
        EXPECT_EQ(0u, rows[k + 1].find(file + "," + output + expected[k].start)) << rows[k + 1];
    }
    // a.tif: 2x2 default at 300 dpi; two single pixels and one 2x2 square.
    EXPECT_NE(std::string::npos, rows[1].find(",2x2,3,6,1px:2 2px:1,")) << rows[1];
    // Row 4 is multi.tif: 6 one-pixel specks on each of its 2 pages gives 12 specks and 12 pixels.
    EXPECT_NE(std::string::npos, rows[4].find(",2x2,12,12,1px:12,")) << rows[4];

    EXPECT_EQ(rowsOf(kSpecksAfter, kSpecksHeight), picture(imagefile::read(out + "/a.tif")));
    EXPECT_EQ(rowsOf(kSpecksAfter, kSpecksHeight), picture(imagefile::read(out + "/b.png")));
    const Image gotA = imagefile::read(out + "/a.tif");
    // A cleaned TIFF keeps the CCITT G4 compression its input had.
    EXPECT_EQ(imagefile::Compression::CcittG4, gotA.compression);

    // Both pages of the multi-page file are cleaned: the frame stays, the
    // specks inside it go.
    ASSERT_EQ(2, imagefile::pageCount(out + "/multi.tif"));
    for (int page = 0; page < 2; ++page) {
        const Image got = imagefile::read(out + "/multi.tif", page);
        const std::vector<std::string> rowsGot = picture(got);
        // The frame row keeps its 92 ink pixels from x = 2, while every row inside the frame, from
        // x = 4 and 8 pixels short of the width, is all paper.
        EXPECT_EQ(std::string(92, '#'), rowsGot[2].substr(2, 92)) << page;
        for (int y = 4; y < got.height - 4; ++y)
            EXPECT_EQ(std::string(static_cast<std::size_t>(got.width - 8), '.'), rowsGot[static_cast<std::size_t>(y)].substr(4, static_cast<std::size_t>(got.width - 8)))
                << "page " << page << " row " << y;
    }
}

TEST_F(Batch, InPlaceBacksUpChangedFilesOnlyAndNoBackupMeansNone) {
    const Image specks = picture(kSpecksBefore, kSpecksHeight);
    const Image clean = picture(kSpecksAfter, kSpecksHeight);
    writeAs(in + "/a.tif", specks, FileType::Tiff);
    writeAs(in + "/clean.png", clean, FileType::Png);
    writeAs(in + "/sub/c.tif", specks, FileType::Tiff);
    const std::string original = bytesOf(in + "/a.tif");
    const std::string cleanBytes = bytesOf(in + "/clean.png");

    // With --quiet a run that succeeds prints nothing.
    Outcome r = dotpurge("despeckle --in-place --quiet " + quoted(in));
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ("", r.output);
    // Only the changed a.tif gets a backup with the original bytes. clean.png needed nothing, so
    // it stays byte for byte with no backup. sub/c.tif is skipped without -r.
    EXPECT_EQ((std::set<std::string>{"a.tif", "a-backup.tif", "clean.png", "sub/c.tif"}), filesUnder(in));
    EXPECT_TRUE(original == bytesOf(in + "/a-backup.tif"));
    EXPECT_TRUE(cleanBytes == bytesOf(in + "/clean.png"));
    EXPECT_EQ(rowsOf(kSpecksAfter, kSpecksHeight), picture(imagefile::read(in + "/a.tif")));

    // Recursive, without backups: only the file in the sub-folder changes.
    r = dotpurge("despeckle -r --in-place --no-backup -q " + quoted(in));
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ((std::set<std::string>{"a.tif", "a-backup.tif", "clean.png", "sub/c.tif"}), filesUnder(in));
    EXPECT_EQ(rowsOf(kSpecksAfter, kSpecksHeight), picture(imagefile::read(in + "/sub/c.tif")));
}

TEST_F(Batch, SuffixAndRecursiveOutDirKeepTheFolders) {
    const Image specks = picture(kSpecksBefore, kSpecksHeight);
    writeAs(in + "/a.tif", specks, FileType::Tiff);
    writeAs(in + "/sub/deeper/c.png", specks, FileType::Png);
    Outcome r = dotpurge("despeckle -q --suffix=-clean " + quoted(in + "/a.tif"));
    EXPECT_EQ(0, r.status) << r.output;
    // The suffix goes between the stem and the extension.
    EXPECT_TRUE(fs::exists(in + "/a-clean.tif"));
    fs::remove(in + "/a-clean.tif");
    r = dotpurge("despeckle -q -r --out-dir " + quoted(out) + " " + quoted(in));
    EXPECT_EQ(0, r.status) << r.output;
    // With -r the output folder mirrors the input's sub-folders.
    EXPECT_EQ((std::set<std::string>{"a.tif", "sub/deeper/c.png"}), filesUnder(out));
    // Without -r a folder's own files only.
    r = dotpurge("despeckle -q --out-dir " + quoted(scratch / "flat") + " " + quoted(in));
    EXPECT_EQ((std::set<std::string>{"a.tif"}), filesUnder(scratch / "flat"));
}

TEST_F(Batch, ReadOnlyOutputFolderFailsTheFileAndLeavesTheFolderEmpty) {
    writeAs(in + "/a.tif", picture(kSpecksBefore, kSpecksHeight), FileType::Tiff);
    fs::create_directories(out);
    // The owner can read and enter the folder but not write to it.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Root ignores permissions: run as nobody then.
    const std::string as = ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    const Outcome r = run(as + quoted(DOTPURGE_PROGRAM) + " despeckle --out-dir " + quoted(out) + " " +
                          quoted(in + "/a.tif"));
    EXPECT_EQ(1, r.status) << r.output;
    const std::vector<std::string> said = lines(r.output);
    ASSERT_EQ(2u, said.size()) << r.output;  // the failure, then the summary
    EXPECT_EQ(0u, said[0].find("dotpurge: ")) << said[0];
    EXPECT_NE(std::string::npos, said[0].find("Permission denied")) << said[0];
    // The summary line counts the file as failed and reports no specks removed.
    EXPECT_EQ("1 files, 1 failed, 0 specks removed", said[1]);
    EXPECT_TRUE(filesUnder(out).empty());
}

TEST_F(Batch, InPlaceLeavesAReadOnlyFileAlone) {
    const std::string a = in + "/a.tif", b = in + "/b.tif";
    writeAs(a, picture(kSpecksBefore, kSpecksHeight), FileType::Tiff);
    writeAs(b, picture(kSpecksBefore, kSpecksHeight), FileType::Tiff);
    const std::string original = bytesOf(a);
    fs::permissions(in, fs::perms::all);
    // a.tif is read-only for everyone. The folder and b.tif are writable by all, so the run as
    // nobody can back up and replace b.
    fs::permissions(a, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(b, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    const std::string as = ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    const Outcome r = run(as + quoted(DOTPURGE_PROGRAM) + " despeckle --in-place -q " + quoted(a) + " " + quoted(b));
    EXPECT_EQ(1, r.status) << r.output;
    // The refusal names only a.tif; b.tif is still cleaned and the run ends with status 1.
    EXPECT_EQ("dotpurge: " + a + ": the file is read-only; dotpurge does not replace it\n", r.output);
    EXPECT_TRUE(original == bytesOf(a));
    EXPECT_EQ((std::set<std::string>{"a.tif", "b.tif", "b-backup.tif"}), filesUnder(in));
    EXPECT_TRUE(original == bytesOf(in + "/b-backup.tif"));
}

TEST_F(Batch, AFileWithoutSpecksComesOutByteForByte) {
    const Image clean = picture(kSpecksAfter, kSpecksHeight);
    writeAs(in + "/c.png", clean, FileType::Png);
    writeAs(in + "/c.tif", clean, FileType::Tiff);
    Image bmp = clean;
    bmp.type = FileType::Bmp;
    imagefile::write(in + "/c.bmp", bmp);
    const std::string report = scratch / "r.csv";
    const Outcome r = dotpurge("despeckle --report " + quoted(report) + " --out-dir " + quoted(out) + " " + quoted(in));
    EXPECT_EQ(0, r.status) << r.output;
    for (const char* name : {"c.bmp", "c.png", "c.tif"}) {
        // A page with nothing to remove is copied byte for byte, in each of BMP, PNG and TIFF, and
        // the report marks it unchanged.
        EXPECT_TRUE(bytesOf(in + "/" + name) == bytesOf(out + "/" + name)) << name;
        EXPECT_NE(std::string::npos, bytesOf(report).find(in + "/" + name + "," + out + "/" + name + ",unchanged,"));
    }
    EXPECT_EQ((std::set<std::string>{"c.bmp", "c.png", "c.tif"}), filesUnder(out));
}

TEST_F(Batch, TwoInputsNeverShareAnOutput) {
    writeAs(in + "/x/p.tif", picture(kSpecksBefore, kSpecksHeight), FileType::Tiff);
    writeAs(in + "/y/p.tif", picture(kSpecksAfter, kSpecksHeight), FileType::Tiff);
    const Outcome r = dotpurge("despeckle -q --out-dir " + quoted(out) + " " + quoted(in + "/x/p.tif") + " " +
                               quoted(in + "/y/p.tif"));
    EXPECT_EQ(1, r.status) << r.output;
    // Both inputs map to out/p.tif. The second is refused, and the first one's result, the cleaned
    // picture, stays in place.
    EXPECT_EQ(0u, r.output.find("dotpurge: " + in + "/y/p.tif: its result " + out + "/p.tif would replace that of " +
                                in + "/x/p.tif"))
        << r.output;
    EXPECT_EQ(rowsOf(kSpecksAfter, kSpecksHeight), picture(imagefile::read(out + "/p.tif")));
    // The folder, walked, keeps them apart.
    EXPECT_EQ(0, dotpurge("despeckle -q -r --out-dir " + quoted(scratch / "tree") + " " + quoted(in)).status);
    EXPECT_EQ((std::set<std::string>{"x/p.tif", "y/p.tif"}), filesUnder(scratch / "tree"));
}

TEST_F(Batch, DryRunWritesOnlyItsJsonLinesReportAndTheReviewPictures) {
    writeAs(in + "/a.tif", picture(kSpecksBefore, kSpecksHeight), FileType::Tiff);
    writeAs(in + "/b.png", picture(kSpecksBefore, kSpecksHeight), FileType::Png);
    const std::string report = scratch / "r.jsonl", marks = scratch / "marks";
    const Outcome r = dotpurge("despeckle --dry-run --report " + quoted(report) + " --mark " + quoted(marks) + " " +
                               quoted(in + "/b.png") + " " + quoted(in + "/a.tif"));
    EXPECT_EQ(0, r.status) << r.output;
    // A dry run writes nothing next to the inputs.
    EXPECT_EQ((std::set<std::string>{"a.tif", "b.png"}), filesUnder(in));
    const std::vector<std::string> rows = lines(bytesOf(report));
    ASSERT_EQ(2u, rows.size());
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string file = in + (k == 0 ? "/b.png" : "/a.tif");
        // The JSON lines follow the command-line order, b.png before a.tif, with an empty output
        // and a dry-run status.
        EXPECT_EQ(0u, rows[k].find("{\"file\":\"" + file + "\",\"output\":\"\",\"status\":\"dry-run\",\"pages\":1,"))
            << rows[k];
        EXPECT_NE(std::string::npos, rows[k].find("\"specks\":3,\"pixels_changed\":6,\"sizes\":{\"1\":2,\"2\":1}"))
            << rows[k];
    }
    // The review picture: removed pixels red, kept ink black, paper white.
    const Image mark = imagefile::read(marks + "/a.png");
    // The review picture is 24-bit RGB named after the input's stem with .png, so each pixel takes
    // three bytes.
    ASSERT_EQ(24, mark.bitsPerPixel);
    auto rgb = [&](int x, int y) {
        const std::uint8_t* p = mark.row(y) + 3 * x;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    for (int y = 0; y < kSpecksHeight; ++y)
        for (int x = 0; x < kSpecksWidth; ++x) {
            const bool before = kSpecksBefore[y][x] == '#', after = kSpecksAfter[y][x] == '#';
            // Red for ink present before but not after, black for ink kept, white otherwise.
            const std::vector<int> want = before && !after ? std::vector<int>{255, 0, 0}
                                          : after          ? std::vector<int>{0, 0, 0}
                                                           : std::vector<int>{255, 255, 255};
            EXPECT_EQ(want, rgb(x, y)) << x << "," << y;
        }
}

TEST_F(Batch, InkSaysWhichPixelsAreSpecks) {
    // White ink on black paper: the set bits are white.
    writeAs(in + "/wob.tif", picture(kSpecksBefore, kSpecksHeight, kWhite), FileType::Tiff);
    struct Case {
        const char* ink;
        const char* said;  // the count in the result line
    } cases[] = {{"white", ": 3 specks removed in "}, {"auto", ": 3 specks removed in "}, {"black", ": 0 specks removed in "}};
    for (const Case& c : cases) {
        const std::string result = scratch / (std::string(c.ink) + ".tif");
        const Outcome r = dotpurge("despeckle " + quoted(in + "/wob.tif") + " " + quoted(result) + " --ink " + c.ink);
        EXPECT_EQ(0, r.status) << r.output;
        EXPECT_EQ(0u, r.output.find(in + "/wob.tif" + c.said)) << c.ink << ": " << r.output;
    }
    const Image cleaned = imagefile::read(scratch / "white.tif");
    std::vector<std::string> inverted = rowsOf(kSpecksAfter, kSpecksHeight);
    for (std::string& row : inverted)
        for (char& ch : row) ch = ch == '#' ? '.' : '#';
    EXPECT_EQ(inverted, picture(cleaned));
}

TEST_F(Batch, DefaultSpeckSizeKeepsTheDotOfAnI) {
    // 300 dpi: the dot of an i in small print is about 0.3 mm (a 4 x 4 blob);
    // dust is a pixel or two.
    const char* const page[] = {
        "....................",
        "..####..............",
        "..####.......##.....",
        "..####.......##.....",
        "..####..............",
        "..............#.....",
        "....................",
    };
    writeAs(in + "/i.tif", picture(page, 7), FileType::Tiff);
    Outcome r = dotpurge("despeckle " + quoted(in + "/i.tif") + " " + quoted(scratch / "default.tif"));
    // The default keeps the 4 x 4 blob and removes the 2 x 2 square and the single pixel.
    EXPECT_EQ(0u, r.output.find(in + "/i.tif: 2 specks removed in ")) << r.output;
    // Row 2 keeps the blob at columns 2 to 5, and the square at columns 13 and 14 is gone.
    EXPECT_EQ("..####..............", picture(imagefile::read(scratch / "default.tif"))[2]);
    // The library's own default, half a millimetre, takes the dot as well.
    r = dotpurge("despeckle " + quoted(in + "/i.tif") + " " + quoted(scratch / "half.tif") + " --max=0x0");
    // With --max=0x0 the library's default limit applies, and that also removes the 4 x 4 blob.
    EXPECT_EQ(0u, r.output.find(in + "/i.tif: 3 specks removed in ")) << r.output;
}

TEST_F(Batch, UsageErrorsAreOneLineAndWriteNothing) {
    writeAs(in + "/a.tif", picture(kSpecksBefore, kSpecksHeight), FileType::Tiff);
    const std::string a = quoted(in + "/a.tif");
    for (const std::string& args : {
             "despeckle " + a + " --ink grey --out-dir " + quoted(out),
             "despeckle " + a + " --jobs 0 --out-dir " + quoted(out),
             "despeckle " + a + " --report r.txt --out-dir " + quoted(out),
             "despeckle " + a + " --in-place --out-dir " + quoted(out),
             "despeckle " + a + " --no-backup --out-dir " + quoted(out),
             "despeckle " + a + " " + a + " " + a,
             "despeckle " + a + " " + a,
             "despeckle " + a + " --frobnicate --out-dir " + quoted(out),
             "despeckle " + a + " --max=3 --out-dir " + quoted(out),
         }) {
        const Outcome r = dotpurge(args);
        // Each usage error exits with status 2 and prints exactly one line pointing at the help.
        EXPECT_EQ(2, r.status) << args << "\n" << r.output;
        EXPECT_EQ(1, std::count(r.output.begin(), r.output.end(), '\n')) << r.output;
        EXPECT_NE(std::string::npos, r.output.find("see dotpurge --help")) << r.output;
    }
    EXPECT_EQ((std::set<std::string>{"a.tif"}), filesUnder(scratch.path()).count("scans/a.tif") ? std::set<std::string>{"a.tif"} : std::set<std::string>{});
    // The only file under the scratch folder is the input, so no run wrote a report or an output.
    EXPECT_EQ(1u, filesUnder(scratch.path()).size());

    const Outcome version = dotpurge("--version");
    EXPECT_EQ(0, version.status);
    // The version line is the program name, a three-part number, and any text after it.
    EXPECT_TRUE(std::regex_match(version.output, std::regex("dotpurge [0-9]+\\.[0-9]+\\.[0-9]+ .*\n"))) << version.output;
    const Outcome help = dotpurge("--help");
    EXPECT_NE(std::string::npos, help.output.find("Exit status: 0 every file done, 1 at least one file failed"));
}

}  // namespace
