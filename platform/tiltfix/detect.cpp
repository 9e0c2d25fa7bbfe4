#include "detect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "tiltfix.h"

namespace tiltfix {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadian = kPi / 180;

// Pixels per strip: four bytes of a 1-bit row, counted with one popcount.
constexpr int kStrip = 32;
// How far a strip's own ink drifts across its width at the steepest angle
// looked for (tan 10 degrees): a strip's counts smear a row feature over this
// many rows per pixel of strip width, so a view's strips are kept narrow
// enough that the smear stays about one bin.
constexpr double kSmearPerPixel = 0.1763;
// Bins of the coarse view: enough to resolve text rows on an A0 sheet, few
// enough that the sweep of ~200 angles costs a few million additions.
constexpr double kCoarseBins = 60000;
// Sheet width in pixels per row of the finest view's bins: below this every
// row of the sheet is a bin of its own; an A0 sheet at 400 dpi (13244 pixels)
// is refined on bins of 3 rows, where a bin still subtends less than a
// thousandth of a degree... of the width's reach (3 / 13244 rad = 0.013
// degrees, found to a tenth of that by the interpolated profile).
constexpr int kFineWidthPerRow = 5000;
// The last fit spans nine angles a quarter of the finest view's resolution
// apart: two resolutions in all, wider than the flat top of a thick line's
// peak, so that it finds the peak's middle rather than ripples on it (half
// as wide gives twice the error on the test sheets, twice as wide no better).
constexpr double kFitDivisions = 4;
// The sweep reaches beyond the range by this much, and by kSweepBeyond of
// the range, and by at least 4 steps: a skew at the very end of the range is
// then an interior maximum, and a skew a little beyond it is seen to be
// beyond instead of leaving a side lobe inside to be taken for it.
constexpr double kSweepMargin = 0.25;  // degrees
constexpr double kSweepBeyond = 0.2;
// Confidence. The best angle's measure must exceed the median measure of the
// sweep by this factor. Noise and dust reach 2 to 3 near 0 degrees, where
// every strip falls on whole bins and the profile is not smoothed by the
// interpolation between bins; pages of text and drawings lie at 25 to 80.
constexpr double kMinContrast = 6;
// Two peaks at least kRivalDistance apart whose rises above the median differ
// by less than this factor mean two competing angles.
constexpr double kMaxRival = 0.6;
constexpr double kRivalDistance = 1.0;  // degrees
// Fewer ink pixels than this (per million pixels of sheet, and at least
// kMinInkPixels) is a blank sheet.
constexpr double kMinInkPerMillion = 20;
constexpr uint64_t kMinInkPixels = 64;

// Ink pixels per row of every 32-pixel strip.
struct Counts {
    int strips = 0, rows = 0, width = 0;
    std::vector<uint8_t> c;   // c[s * rows + y]
    std::vector<float> mean;  // per strip, ink pixels per row
    uint64_t ink = 0;
};

int PopCount32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_popcount(v);
}

// The valid pixels of the last strip, as a mask over its four bytes.
std::array<uint8_t, 4> LastStripMask(int width) {
    std::array<uint8_t, 4> mask{};
    const int valid = width - (width - 1) / kStrip * kStrip;
    for (int i = 0; i < 4; ++i) {
        const int bits = std::clamp(valid - 8 * i, 0, 8);
        mask[size_t(i)] = uint8_t(0xFF00 >> bits);
    }
    return mask;
}

// The gray level that best separates the histogram into two classes (Otsu);
// pixels at or below it are dark.
int OtsuThreshold(const std::array<uint64_t, 256>& histogram) {
    double total = 0, sum = 0;
    for (int g = 0; g < 256; ++g) {
        total += double(histogram[size_t(g)]);
        sum += double(g) * double(histogram[size_t(g)]);
    }
    double below = 0, sumBelow = 0, bestScore = -1;
    int best = 0;
    for (int g = 0; g < 256; ++g) {
        below += double(histogram[size_t(g)]);
        sumBelow += double(g) * double(histogram[size_t(g)]);
        const double above = total - below;
        if (below == 0) continue;
        if (above == 0) {
            if (bestScore < 0) best = g;
            break;
        }
        const double d = sumBelow / below - (sum - sumBelow) / above;
        const double score = below * above * d * d;
        if (score > bestScore) {
            bestScore = score;
            best = g;
        }
    }
    return best;
}

bool InkIsDark(int ink, uint64_t dark, uint64_t all) {
    if (ink == TILTFIX_INK_DARK) return true;
    if (ink == TILTFIX_INK_LIGHT) return false;
    return dark <= all - dark;
}

// The ink of the sheet as packed rows (ink = 1, first pixel in the top bit,
// at least strips * 4 bytes, the bits beyond the width 0), row by row.
class InkRows {
  public:
    InkRows(const LockedDib& dib, int ink) : dib_(dib), ink_(ink) {
        scratch_.assign((size_t(dib.width()) + kStrip - 1) / kStrip * 4, 0);
        last_ = LastStripMask(std::max(1, dib.width()));
        if (dib.kind() != PixelKind::Bits) ChooseThreshold();
    }

    // 1 bit: whether the set bits are the ink, decided by the caller once the
    // set bits are counted (RawRow until then).
    void SetInvert(bool invert) { invert_ = invert; }
    bool Deep() const { return dib_.kind() != PixelKind::Bits; }
    const std::vector<uint8_t>& Scratch() const { return scratch_; }

    // Row y from the top. 1 bit: the stored bits (inverted when the clear
    // bits are the ink) with the tail masked; deeper: thresholded.
    const uint8_t* Row(int y) {
        const size_t n = scratch_.size();
        if (!Deep()) {
            const uint8_t* row = dib_.row(y);
            const uint8_t flip = invert_ ? 0xFF : 0;
            for (size_t i = 0; i < n; ++i) scratch_[i] = uint8_t(row[i] ^ flip);
        } else {
            std::fill(scratch_.begin(), scratch_.end(), 0);
            const uint8_t* row = dib_.row(y);
            const int w = dib_.width();
            if (dib_.bitCount() == 8) {
                const uint8_t* ink = inkOf_.data();
                int x = 0;
                for (; x + 8 <= w; x += 8) {
                    const uint8_t* p = row + x;
                    scratch_[size_t(x) / 8] =
                        uint8_t(ink[p[0]] | ink[p[1]] >> 1 | ink[p[2]] >> 2 | ink[p[3]] >> 3 | ink[p[4]] >> 4 |
                                ink[p[5]] >> 5 | ink[p[6]] >> 6 | ink[p[7]] >> 7);
                }
                for (; x < w; ++x) scratch_[size_t(x) / 8] |= uint8_t(ink[row[x]] >> (x % 8));
            } else {
                for (int x = 0; x < w; ++x)
                    if ((GrayAt(row, x) <= threshold_) == inkDark_)
                        scratch_[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
        for (size_t i = 0; i < 4; ++i) scratch_[n - 4 + i] &= last_[i];
        return scratch_.data();
    }

  private:
    int GrayAt(const uint8_t* row, int x) const {
        switch (dib_.bitCount()) {
            case 4: return gray_[size_t(x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4)];
            case 8: return gray_[row[x]];
            default: {
                const uint8_t* p = row + size_t(x) * size_t(dib_.bitCount() / 8);
                return GrayOf(p[2], p[1], p[0]);
            }
        }
    }

    void ChooseThreshold() {
        if (dib_.bitCount() <= 8) {
            const int entries = 1 << dib_.bitCount();
            for (int v = 0; v < entries; ++v) {
                if (dib_.table() != nullptr) {
                    const RGBQUAD& q = dib_.table()[v];
                    gray_[size_t(v)] = uint8_t(GrayOf(q.rgbRed, q.rgbGreen, q.rgbBlue));
                } else {
                    gray_[size_t(v)] = uint8_t(v * 255 / (entries - 1));
                }
            }
        }
        std::array<uint64_t, 256> histogram{};
        if (dib_.bitCount() == 8) {
            // Values first, then their gray levels: one table look-up less per pixel.
            // Four tallies in turn, so that runs of one value do not wait on
            // their own counter.
            std::vector<uint64_t> values(4 * 256, 0);
            for (int y = 0; y < dib_.height(); ++y) {
                const uint8_t* row = dib_.row(y);
                const int w = dib_.width();
                int x = 0;
                for (; x + 4 <= w; x += 4) {
                    ++values[row[x]];
                    ++values[256 + row[x + 1]];
                    ++values[512 + row[x + 2]];
                    ++values[768 + row[x + 3]];
                }
                for (; x < w; ++x) ++values[row[x]];
            }
            for (int v = 0; v < 256; ++v)
                histogram[gray_[size_t(v)]] += values[size_t(v)] + values[size_t(256 + v)] +
                                               values[size_t(512 + v)] + values[size_t(768 + v)];
        } else {
            for (int y = 0; y < dib_.height(); ++y) {
                const uint8_t* row = dib_.row(y);
                for (int x = 0; x < dib_.width(); ++x) ++histogram[size_t(GrayAt(row, x))];
            }
        }
        threshold_ = OtsuThreshold(histogram);
        uint64_t dark = 0;
        for (int g = 0; g <= threshold_; ++g) dark += histogram[size_t(g)];
        inkDark_ = InkIsDark(ink_, dark, uint64_t(dib_.width()) * uint64_t(dib_.height()));
        for (int v = 0; v < 256; ++v)
            inkOf_[size_t(v)] = (gray_[size_t(v)] <= threshold_) == inkDark_ ? 0x80 : 0;
    }

    const LockedDib& dib_;
    int ink_;
    bool invert_ = false;
    std::vector<uint8_t> scratch_;
    std::array<uint8_t, 4> last_{};
    std::array<uint8_t, 256> gray_{};
    std::array<uint8_t, 256> inkOf_{};  // 8 bits: 0x80 for the values that are ink
    int threshold_ = 0;
    bool inkDark_ = true;
};

void TakeMeans(Counts& counts) {
    counts.mean.assign(size_t(counts.strips), 0.f);
    counts.ink = 0;
    for (int s = 0; s < counts.strips; ++s) {
        const uint8_t* col = counts.c.data() + size_t(s) * size_t(counts.rows);
        uint64_t sum = 0;
        for (int y = 0; y < counts.rows; ++y) sum += col[y];
        counts.ink += sum;
        counts.mean[size_t(s)] = counts.rows ? float(double(sum) / counts.rows) : 0.f;
    }
}

// Counts the ink of every strip and row.
Counts CountInk(const LockedDib& dib, InkRows& rows, int ink) {
    Counts counts;
    counts.width = dib.width();
    counts.rows = dib.height();
    counts.strips = (dib.width() + kStrip - 1) / kStrip;
    counts.c.assign(size_t(counts.strips) * size_t(counts.rows), 0);
    const std::array<uint8_t, 4> last = LastStripMask(std::max(1, counts.width));
    const size_t n = size_t(counts.rows);
    if (rows.Deep()) {
        for (int y = 0; y < counts.rows; ++y) {
            const uint8_t* row = rows.Row(y);
            for (int s = 0; s < counts.strips; ++s) counts.c[size_t(s) * n + size_t(y)] = uint8_t(PopCount32(row + 4 * s));
        }
    } else {
        // The stored rows themselves, a band of rows at a time so that each
        // strip's counts are written as one run; the last strip masked.
        constexpr int kBand = 16;
        for (int y0 = 0; y0 < counts.rows; y0 += kBand) {
            const int y1 = std::min(counts.rows, y0 + kBand);
            const uint8_t* band[kBand];
            for (int y = y0; y < y1; ++y) band[y - y0] = dib.row(y);
            for (int s = 0; s + 1 < counts.strips; ++s) {
                uint8_t* out = counts.c.data() + size_t(s) * n;
                for (int y = y0; y < y1; ++y) out[y] = uint8_t(PopCount32(band[y - y0] + 4 * s));
            }
            uint8_t* out = counts.c.data() + size_t(counts.strips - 1) * n;
            for (int y = y0; y < y1; ++y) {
                uint8_t tail[4];
                for (size_t i = 0; i < 4; ++i) tail[i] = band[y - y0][4 * size_t(counts.strips - 1) + i] & last[i];
                out[y] = uint8_t(PopCount32(tail));
            }
        }
    }
    if (!rows.Deep()) {
        uint64_t set = 0;
        for (uint8_t v : counts.c) set += v;
        // Which value is dark: the table's entry of lower gray level.
        const RGBQUAD* t = dib.table();
        const bool zeroIsDark = GrayOf(t[0].rgbRed, t[0].rgbGreen, t[0].rgbBlue) <=
                                GrayOf(t[1].rgbRed, t[1].rgbGreen, t[1].rgbBlue);
        const uint64_t all = uint64_t(dib.width()) * uint64_t(dib.height());
        const uint64_t dark = zeroIsDark ? all - set : set;
        const bool inkIsSet = InkIsDark(ink, dark, all) != zeroIsDark;
        if (!inkIsSet) {
            rows.SetInvert(true);
            for (int s = 0; s < counts.strips; ++s) {
                const uint8_t valid = uint8_t(std::min(kStrip, counts.width - s * kStrip));
                uint8_t* col = counts.c.data() + size_t(s) * size_t(counts.rows);
                for (int y = 0; y < counts.rows; ++y) col[y] = uint8_t(valid - col[y]);
            }
        }
    }
    TakeMeans(counts);
    return counts;
}

// Counts again with each byte column of a strip moved by the rows that the
// slope t makes across the strip, so that a row feature along t lands in one
// row of its strip instead of smearing over the strip's width.
void RecountSheared(Counts& counts, InkRows& rows, double t) {
    int shift[4];
    for (int j = 0; j < 4; ++j) shift[j] = int(std::lround((8 * j + 4 - kStrip / 2) * t));
    std::fill(counts.c.begin(), counts.c.end(), 0);
    const size_t n = size_t(counts.rows);
    for (int y = 0; y < counts.rows; ++y) {
        const uint8_t* row = rows.Row(y);
        for (int j = 0; j < 4; ++j) {
            const long to = long(y) + shift[j];
            if (to < 0 || to >= counts.rows) continue;
            uint8_t* c = counts.c.data() + size_t(to);
            for (int s = 0; s < counts.strips; ++s)
                c[size_t(s) * n] = uint8_t(c[size_t(s) * n] + __builtin_popcount(row[4 * s + j]));
        }
    }
    TakeMeans(counts);
}

// The sheet seen at one resolution: bins of r rows by m strips.
struct View {
    int r = 1, m = 1;
    int bins = 0, cols = 0;
    std::vector<float> v;    // v[col * bins + b], each strip's mean taken off; empty: the counts
    std::vector<double> x;   // centre of each column, pixels from the sheet's centre
    double resolution = 0;   // degrees: the angle over which a bin's smear spans the width
};

// A view on bins of r rows by m strips: summed from `finer` when its bins
// nest in the new ones, else from the counts.
View MakeView(const Counts& counts, int r, int m, const View* finer) {
    View view;
    view.r = r;
    view.m = m;
    view.bins = (counts.rows + r - 1) / r;
    view.cols = (counts.strips + m - 1) / m;
    for (int g = 0; g < view.cols; ++g) {
        const double lo = double(g) * m * kStrip;
        const double hi = std::min(double(counts.width), double(g + 1) * m * kStrip);
        view.x.push_back((lo + hi) / 2 - counts.width / 2.0);
    }
    const double smear = std::max(double(r), kSmearPerPixel * kStrip * m);
    view.resolution = std::atan(smear / std::max(1, counts.width)) / kRadian;
    if (r == 1 && m == 1) return view;  // measured on the counts themselves
    view.v.assign(size_t(view.cols) * size_t(view.bins), 0.f);
    if (finer != nullptr && !finer->v.empty() && r % finer->r == 0 && m % finer->m == 0) {
        const int k = r / finer->r, j = m / finer->m;
        for (int g = 0; g < finer->cols; ++g) {
            const float* in = finer->v.data() + size_t(g) * size_t(finer->bins);
            float* out = view.v.data() + size_t(g / j) * size_t(view.bins);
            for (int b = 0, o = 0; b < finer->bins; b += k, ++o) {
                const int end = std::min(finer->bins, b + k);
                float sum = 0;
                for (int i = b; i < end; ++i) sum += in[i];
                out[o] += sum;
            }
        }
        return view;
    }
    for (int s = 0; s < counts.strips; ++s) {
        const uint8_t* col = counts.c.data() + size_t(s) * size_t(counts.rows);
        float* out = view.v.data() + size_t(s / m) * size_t(view.bins);
        const float mean = counts.mean[size_t(s)];
        for (int y = 0, o = 0; y < counts.rows; y += r, ++o) {
            const int end = std::min(counts.rows, y + r);
            int sum = 0;
            for (int i = y; i < end; ++i) sum += col[i];
            out[o] += float(sum) - mean * float(end - y);
        }
    }
    return view;
}

// Measures angles on views; keeps its profile buffers between calls.
class Profiler {
  public:
    explicit Profiler(const Counts& counts) : counts_(counts) {}

    // The sum of squared differences of neighbouring bins of the profile of
    // `view` along the slope of `degrees`.
    double Measure(const View& view, double degrees) {
        const double t = std::tan(degrees * kRadian);
        const int cols = view.cols, bins = view.bins;
        double lo = 0, hi = 0;
        shifts_.resize(size_t(cols));
        for (int g = 0; g < cols; ++g) {
            const double s = view.x[size_t(g)] * t / view.r;
            shifts_[size_t(g)] = s;
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        const long kmin = long(std::floor(lo));
        const size_t length = size_t(bins) + size_t(long(std::floor(hi)) - kmin) + 3;
        profile_.assign(length, 0.f);
        const bool onCounts = view.v.empty();
        if (onCounts) step_.assign(length + 1, 0.f);
        for (int g = 0; g < cols; ++g) {
            const double s = shifts_[size_t(g)];
            const double fl = std::floor(s);
            const size_t k = size_t(long(fl) - kmin);
            const float b = float(s - fl), a = 1.f - b;
            float* p = profile_.data() + k;
            if (onCounts) {
                Spread(p, counts_.c.data() + size_t(g) * size_t(bins), bins, a, b);
                // The strip's mean, taken off as two steps of the running sum.
                const float mean = counts_.mean[size_t(g)];
                step_[k] -= a * mean;
                step_[k + size_t(bins)] += a * mean;
                step_[k + 1] -= b * mean;
                step_[k + 1 + size_t(bins)] += b * mean;
            } else {
                Spread(p, view.v.data() + size_t(g) * size_t(bins), bins, a, b);
            }
        }
        if (onCounts) {
            float run = 0;
            for (size_t i = 0; i < length; ++i) {
                run += step_[i];
                profile_[i] += run;
            }
        }
        double sum = 0;
        for (size_t i = 0; i + 1 < length; ++i) {
            const double d = double(profile_[i + 1]) - double(profile_[i]);
            sum += d * d;
        }
        return sum;
    }

  private:
    // Adds a column to the profile at a fractional offset: weight a to the
    // bin below the offset, b to the one above.
    template <typename T>
    static void Spread(float* p, const T* v, int n, float a, float b) {
        p[0] += a * float(v[0]);
        for (int y = 1; y < n; ++y) p[y] += a * float(v[y]) + b * float(v[y - 1]);
        p[n] += b * float(v[n - 1]);
    }

    const Counts& counts_;
    std::vector<double> shifts_;
    std::vector<float> profile_;
    std::vector<float> step_;
};

// The vertex of the parabola through (-1, lo), (0, mid), (1, hi), clamped
// to [-0.5, 0.5].
double ParabolaVertex(double lo, double mid, double hi) {
    const double curvature = lo - 2 * mid + hi;
    if (curvature >= 0) return 0;
    return std::clamp(0.5 * (lo - hi) / curvature, -0.5, 0.5);
}

// Refines the maximum near `centre` on one view: five angles `step` apart
// around it, the window moving while the best is at its edge, then the
// parabola through the best and its neighbours; repeated with a third of the
// step until the step is below `finalStep`.
double Refine(Profiler& profiler, const View& view, double centre, double step, double finalStep) {
    for (;;) {
        double m[5];
        for (int moves = 0;; ++moves) {
            for (int j = 0; j < 5; ++j) m[j] = profiler.Measure(view, centre + (j - 2) * step);
            const int best = int(std::max_element(m, m + 5) - m);
            if ((best != 0 && best != 4) || moves >= 4) {
                const int b = std::clamp(best, 1, 3);
                centre += (b - 2 + ParabolaVertex(m[b - 1], m[b], m[b + 1])) * step;
                break;
            }
            centre += (best - 2) * step;
        }
        if (step <= finalStep) return centre;
        step = std::max(step / 3, finalStep * 0.999);
    }
}

// The vertex of the least-squares parabola through the measures of the
// angles centre + k step, k = -4..4; fitted again around the vertex when it
// lies a step or more away from the centre.
// Fitted over a window wider than the peak's flat top, it finds the middle
// of the peak rather than the small ripples on it.
double FitPeak(Profiler& profiler, const View& view, double centre, double step) {
    for (int round = 0; round < 2; ++round) {
        const double before = centre;
        double sk2 = 0, sk4 = 0, sy = 0, sky = 0, sk2y = 0;
        for (int k = -4; k <= 4; ++k) {
            const double y = profiler.Measure(view, centre + k * step);
            sk2 += k * k;
            sk4 += double(k) * k * k * k;
            sy += y;
            sky += k * y;
            sk2y += double(k) * k * y;
        }
        const double n = 9;
        const double b = sky / sk2;
        const double c = (n * sk2y - sk2 * sy) / (n * sk4 - sk2 * sk2);
        if (c >= 0) return centre;
        centre += std::clamp(-b / (2 * c), -4.0, 4.0) * step;
        // A vertex within a step of the middle was fitted on a window
        // centred well enough.
        if (std::fabs(centre - before) < step) break;
    }
    return centre;
}

}  // namespace

Detection Detect(const LockedDib& dib, const DetectOptions& options) {
    if (!(options.maxAngle > 0 && options.maxAngle <= 45))
        throw Error(TILTFIX_E_BAD_ANGLE, "tiltfix: the largest angle must lie in (0, 45] degrees");
    if (std::isnan(options.step))
        throw Error(TILTFIX_E_BAD_ARGUMENT, "tiltfix: the sweep step is not a number");
    if (options.ink < -1 || options.ink > 1)
        throw Error(TILTFIX_E_BAD_ARGUMENT, "tiltfix: unknown ink selection");

    Detection result;
    const int w = dib.width(), h = dib.height();
    if (w < 2 || h < 2) return result;
    InkRows inkRows(dib, options.ink);
    Counts counts = CountInk(dib, inkRows, options.ink);
    result.inkPixels = counts.ink;
    const double pixels = double(w) * double(h);
    if (double(counts.ink) < std::max(double(kMinInkPixels), kMinInkPerMillion * pixels / 1e6))
        return result;

    // Views: the finest on bins of rf rows, each coarser one three times
    // taller, up to the coarse view of about kCoarseBins bins.
    const int rf = std::max(1, (w + kFineWidthPerRow / 2) / kFineWidthPerRow);
    std::vector<View> views;
    for (int r = rf;; r *= 3) {
        int m = 1;
        while (2 * m * kStrip * kSmearPerPixel <= r) m *= 2;
        views.push_back(MakeView(counts, r, m, views.empty() ? nullptr : &views.back()));
        const double bins = double(views.back().bins) * views.back().cols;
        if (bins <= kCoarseBins || r * 3 > h) break;
    }
    Profiler profiler(counts);

    // The coarse sweep.
    const View& coarse = views.back();
    double step = options.step > 0 ? options.step : 0.1;
    step = std::clamp(std::min(step, coarse.resolution / 2), 0.005, 1.0);
    const double reach =
        options.maxAngle + std::max({kSweepMargin, 4 * step, kSweepBeyond * options.maxAngle});
    const int n = int(std::ceil(reach / step));
    std::vector<double> angles, measures;
    for (int i = -n; i <= n; ++i) {
        angles.push_back(i * step);
        measures.push_back(profiler.Measure(coarse, i * step));
    }
    std::vector<double> sorted = measures;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    // Peaks: interior local maxima, best first.
    std::vector<size_t> peaks;
    for (size_t i = 1; i + 1 < measures.size(); ++i)
        if (measures[i] > measures[i - 1] && measures[i] >= measures[i + 1]) peaks.push_back(i);
    if (peaks.empty()) {
        result.verdict = Verdict::NoStructure;
        return result;
    }
    std::sort(peaks.begin(), peaks.end(),
              [&](size_t a, size_t b) { return measures[a] > measures[b]; });
    const size_t top = peaks.front();
    const double rise = measures[top] - median;
    result.contrast = median > 0 ? measures[top] / median : 1e9;
    for (size_t p : peaks)
        if (std::fabs(angles[p] - angles[top]) >= kRivalDistance) {
            result.rival = rise > 0 ? (measures[p] - median) / rise : 1;
            break;
        }

    // Refinement, view by view.
    double angle = angles[top] +
                   ParabolaVertex(measures[top - 1], measures[top], measures[top + 1]) * step;
    double window = step;
    for (size_t v = views.size() - 1; v-- > 1;) {
        const double viewStep = std::min(window, views[v].resolution / 2);
        angle = Refine(profiler, views[v], angle, viewStep, viewStep);
        window = viewStep / 2;
    }
    // The finest view: on a sheet counted again along the angle found so
    // far when the strips' smear at that angle would blur its bins.
    View& fine = views.front();
    if (fine.r == 1 && fine.m == 1 && kStrip * std::fabs(std::tan(angle * kRadian)) > 1) {
        RecountSheared(counts, inkRows, std::tan(angle * kRadian));
        fine.resolution = std::atan(1.0 / std::max(1, w)) / kRadian;
    }
    const double fineStep = std::min(window, fine.resolution / 2);
    angle = Refine(profiler, fine, angle, fineStep, fineStep);
    angle = FitPeak(profiler, fine, angle, fine.resolution / kFitDivisions);
    result.best = angle;
    if (result.contrast < kMinContrast)
        result.verdict = Verdict::NoStructure;
    else if (result.rival > kMaxRival)
        result.verdict = Verdict::Ambiguous;
    else if (std::fabs(angle) > options.maxAngle)
        result.verdict = Verdict::OutOfRange;
    else if (std::fabs(std::tan(angle * kRadian)) * std::max(w, h) < 0.5)
        result.verdict = Verdict::Straight;
    else
        result.verdict = Verdict::Skew;
    if (result.verdict == Verdict::Skew || options.any) result.angle = angle;
    return result;
}

}  // namespace tiltfix
