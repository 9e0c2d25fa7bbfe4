// pelmanual: writes the user manual as a PDF with cairo's PDF surface.
//   pelmanual MANUAL.md OUT.pdf
// The source is a small Markdown subset: "# Title", "## Heading {#name}"
// (the section becomes the named destination `name`, which the help command
// and the help buttons open), paragraphs, and "- " list items. The first page
// holds the title, the introduction and a table of contents whose entries
// link to the sections; the outline (bookmarks) lists them too.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A4 in points (1/72 inch), with 2 cm margins.
constexpr double kPageWidth = 595.0, kPageHeight = 842.0, kMargin = 57.0;
constexpr double kBodySize = 10.5, kHeadingSize = 15.0, kTitleSize = 22.0;
constexpr double kLeading = 1.35;  // line height as a multiple of the font size
constexpr const char* kFont = "DejaVu Sans";

struct Block {
    enum Kind { Title, Heading, Paragraph, Item } kind;
    std::string text;
    std::string dest;  // headings: the named destination
};

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool parse(const std::string& path, std::vector<Block>* blocks, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string line, paragraph;
    int number = 0;
    bool afterBlank = true;
    auto flush = [&] {
        if (!paragraph.empty()) blocks->push_back({Block::Paragraph, paragraph, ""});
        paragraph.clear();
    };
    while (std::getline(in, line)) {
        ++number;
        line = trim(line);
        bool inItem = !blocks->empty() && blocks->back().kind == Block::Item && !afterBlank;
        afterBlank = line.empty();
        if (line.empty()) {
            flush();
        } else if (line.rfind("## ", 0) == 0) {
            flush();
            std::size_t open = line.find("{#");
            if (open == std::string::npos || line.back() != '}') {
                *error = path + ":" + std::to_string(number) + ": a heading needs its destination: ## Text {#name}";
                return false;
            }
            blocks->push_back({Block::Heading, trim(line.substr(3, open - 3)),
                               line.substr(open + 2, line.size() - open - 3)});
        } else if (line.rfind("# ", 0) == 0) {
            flush();
            blocks->push_back({Block::Title, line.substr(2), ""});
        } else if (line.rfind("- ", 0) == 0) {
            flush();
            blocks->push_back({Block::Item, line.substr(2), ""});
        } else if (paragraph.empty() && inItem) {
            blocks->back().text += " " + line;  // an item's next line
        } else {
            paragraph += (paragraph.empty() ? "" : " ") + line;
        }
    }
    flush();
    return true;
}

class Writer {
  public:
    explicit Writer(cairo_surface_t* surface) : cr_(cairo_create(surface)) { y_ = kMargin; }
    ~Writer() { cairo_destroy(cr_); }

    // Lines of `text` that fit `width` at the current font.
    std::vector<std::string> wrap(const std::string& text, double width) {
        std::vector<std::string> lines;
        std::string line;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t space = text.find(' ', at);
            std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
            at = space == std::string::npos ? text.size() : space + 1;
            std::string candidate = line.empty() ? word : line + " " + word;
            cairo_text_extents_t ext;
            cairo_text_extents(cr_, candidate.c_str(), &ext);
            if (!line.empty() && ext.x_advance > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        if (!line.empty()) lines.push_back(line);
        return lines;
    }

    void font(double size, bool bold) {
        cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, size);
        size_ = size;
    }

    // Makes room for `height` points, starting a new page when needed.
    void room(double height) {
        if (y_ + height > kPageHeight - kMargin) newPage();
    }
    void newPage() {
        cairo_show_page(cr_);
        y_ = kMargin;
    }
    void gap(double points) { y_ += points; }

    // Writes wrapped text at indent `x`; with `dest` the text is that named
    // destination, with `link` it links to one.
    void text(const std::string& text, double x, const std::string& dest = "", const std::string& link = "") {
        double line = size_ * kLeading;
        for (const std::string& l : wrap(text, kPageWidth - kMargin - x)) {
            room(line);
            y_ += line;
            if (!dest.empty()) cairo_tag_begin(cr_, CAIRO_TAG_DEST, ("name='" + dest + "'").c_str());
            if (!link.empty()) cairo_tag_begin(cr_, CAIRO_TAG_LINK, ("dest='" + link + "'").c_str());
            cairo_move_to(cr_, x, y_);
            cairo_show_text(cr_, l.c_str());
            if (!link.empty()) cairo_tag_end(cr_, CAIRO_TAG_LINK);
            if (!dest.empty()) cairo_tag_end(cr_, CAIRO_TAG_DEST);
        }
    }
    cairo_t* cr() { return cr_; }

  private:
    cairo_t* cr_;
    double y_ = 0, size_ = kBodySize;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pelmanual MANUAL.md OUT.pdf\n");
        return 1;
    }
    std::vector<Block> blocks;
    std::string error;
    if (!parse(argv[1], &blocks, &error)) {
        std::fprintf(stderr, "pelmanual: %s\n", error.c_str());
        return 1;
    }
    std::string out = argv[2], partial = out + ".tmp";
    cairo_surface_t* surface = cairo_pdf_surface_create(partial.c_str(), kPageWidth, kPageHeight);
    std::string title = blocks.empty() || blocks[0].kind != Block::Title ? "Manual" : blocks[0].text;
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    {
        Writer w(surface);
        cairo_set_source_rgb(w.cr(), 0, 0, 0);
        bool contents = false;
        for (const Block& b : blocks) {
            switch (b.kind) {
            case Block::Title:
                w.font(kTitleSize, true);
                w.text(b.text, kMargin);
                w.gap(kBodySize);
                break;
            case Block::Heading:
                if (!contents) {
                    // The table of contents after the introduction; the sections start on a new page.
                    contents = true;
                    w.gap(kBodySize);
                    w.font(kHeadingSize, true);
                    w.text("Contents", kMargin);
                    w.font(kBodySize, false);
                    for (const Block& h : blocks)
                        if (h.kind == Block::Heading) w.text(h.text, kMargin + 12, "", h.dest);
                    w.newPage();
                }
                w.font(kHeadingSize, true);
                w.room(kHeadingSize * 4);
                w.gap(kBodySize);
                cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, b.text.c_str(),
                                              ("dest='" + b.dest + "'").c_str(), CAIRO_PDF_OUTLINE_FLAG_OPEN);
                w.text(b.text, kMargin, b.dest);
                w.gap(kBodySize * 0.4);
                break;
            case Block::Paragraph:
                w.font(kBodySize, false);
                w.text(b.text, kMargin);
                w.gap(kBodySize * 0.6);
                break;
            case Block::Item:
                w.font(kBodySize, false);
                w.text("\u2022 " + b.text, kMargin + 12);
                break;
            }
        }
    }
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS || std::rename(partial.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "pelmanual: %s: %s\n", out.c_str(), cairo_status_to_string(status));
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
