#include "platform/cairo_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CASTING_WIDE_COPY 1
#endif
#include <sys/mman.h>
#include <unistd.h>

#include "engine/math.h"
#include "engine/texture.h"

namespace platform {

namespace {

#ifdef CASTING_WIDE_COPY
// The eight-pixel copies only where the processor has them.
bool wideCopies() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

cairo_matrix_t toCairo(const draw::Matrix& m) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    return c;
}

cairo_filter_t toCairo(draw::Filter f) {
    switch (f) {
        case draw::Filter::Nearest:
            return CAIRO_FILTER_NEAREST;
        case draw::Filter::Fast:
            return CAIRO_FILTER_FAST;
        case draw::Filter::Bilinear:
            return CAIRO_FILTER_BILINEAR;
        case draw::Filter::Good:
            break;
    }
    return CAIRO_FILTER_GOOD;
}

// A map that is a whole-pixel move up to rounding errors (an image drawn at
// its own size, its matrix inverted and multiplied on the way) is made exact:
// pixman copies such pixels many times faster than it samples them.
void snapToPixels(draw::Matrix& m) {
    constexpr double kEpsilon = 1e-9;
    auto snap = [](double& v, double to) {
        if (std::fabs(v - to) < kEpsilon) {
            v = to;
        }
    };
    snap(m.xx, 1.0);
    snap(m.yy, 1.0);
    snap(m.xy, 0.0);
    snap(m.yx, 0.0);
    snap(m.x0, std::round(m.x0));
    snap(m.y0, std::round(m.y0));
}

// One screen row of a turned copy: its first picture pixel (16.16, one
// before the centre) and the step from one screen pixel to the next, all
// inside the picture.
struct TurnedRow {
    const unsigned char* pixels;
    int stride;
    std::int32_t u, v, du, dv;
    std::uint32_t alpha;  // 255: opaque
    // From a pixel to the picture's pixel a few screen rows below it, and
    // to the screen's: asked for ahead (see copyRowWide).
    std::int32_t belowU = 0, belowV = 0;
    std::ptrdiff_t screenBelow = 0;
};

// a * b / 255, rounded as pixman rounds it.
std::uint32_t mul255(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 0x80;
    return ((t >> 8) + t) >> 8;
}

// One premultiplied pixel laid over another (Over), the picture's pixel
// first scaled by the constant alpha.
std::uint32_t over(std::uint32_t src, std::uint32_t dst, std::uint32_t alpha) {
    if (alpha != 255) {
        src = mul255(src & 0xff, alpha) | mul255((src >> 8) & 0xff, alpha) << 8 |
              mul255((src >> 16) & 0xff, alpha) << 16 | mul255(src >> 24, alpha) << 24;
    }
    const std::uint32_t sa = src >> 24;
    if (sa == 255) {
        return src;
    }
    if (src == 0) {
        return dst;
    }
    const std::uint32_t keep = 255 - sa;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t c = ((src >> shift) & 0xff) + mul255((dst >> shift) & 0xff, keep);
        out |= std::min<std::uint32_t>(c, 255) << shift;
    }
    return out;
}

void copyRowPlain(const TurnedRow& row, std::uint32_t* out, int n, int first = 0) {
    for (int i = first; i < n; ++i) {
        const std::int32_t u = row.u + i * row.du;
        const std::int32_t v = row.v + i * row.dv;
        const std::uint32_t src =
            reinterpret_cast<const std::uint32_t*>(row.pixels + (v >> 16) * row.stride)[u >> 16];
        if (src != 0) {
            out[i] = over(src, out[i], row.alpha);
        }
    }
}

#ifdef CASTING_WIDE_COPY
// mul255 on 16-bit lanes.
__attribute__((target("avx2"))) __m256i mul255Wide(__m256i a, __m256i b) {
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(0x80));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// over() on four pixels widened to 16-bit lanes.
__attribute__((target("avx2"))) __m256i overLanes(__m256i s, __m256i d, std::uint32_t alpha) {
    if (alpha != 255) {
        s = mul255Wide(s, _mm256_set1_epi16(static_cast<short>(alpha)));
    }
    const __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xff), 0xff);
    return _mm256_add_epi16(s, mul255Wide(d, _mm256_sub_epi16(_mm256_set1_epi16(255), sa)));
}

// over() on eight pixels.
__attribute__((target("avx2"))) __m256i overWide(__m256i src, __m256i dst, std::uint32_t alpha) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo =
        overLanes(_mm256_unpacklo_epi8(src, zero), _mm256_unpacklo_epi8(dst, zero), alpha);
    const __m256i hi =
        overLanes(_mm256_unpackhi_epi8(src, zero), _mm256_unpackhi_epi8(dst, zero), alpha);
    return _mm256_packus_epi16(lo, hi);
}

// Eight pixels at a time: their picture pixels gathered, the runs that are
// all opaque stored as they are, all clear skipped, the others laid over
// together. A turned row crosses the picture's rows, where the processor
// does not guess which lines come next, and the picture and the screen are
// seldom in its caches when a frame starts: the lines the rows below will
// need are asked for ahead, which halves the time of a cold copy.
__attribute__((target("avx2"))) void copyRowWide(const TurnedRow& row, std::uint32_t* out, int n) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(row.u),
                                 _mm256_mullo_epi32(lanes, _mm256_set1_epi32(row.du)));
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(row.v),
                                 _mm256_mullo_epi32(lanes, _mm256_set1_epi32(row.dv)));
    const __m256i du = _mm256_set1_epi32(row.du * 8);
    const __m256i dv = _mm256_set1_epi32(row.dv * 8);
    const __m256i stride = _mm256_set1_epi32(row.stride / 4);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    const auto* base = reinterpret_cast<const int*>(row.pixels);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(v, 16), stride),
                                            _mm256_srai_epi32(u, 16));
        const __m256i src = _mm256_i32gather_epi32(base, at, 4);
        __builtin_prefetch(out + i + row.screenBelow, 1);
        for (const int lane : {0, 4}) {
            const std::int32_t au = row.u + (i + lane) * row.du + row.belowU;
            const std::int32_t av = row.v + (i + lane) * row.dv + row.belowV;
            // Only a hint: a place outside the picture is not read.
            __builtin_prefetch(row.pixels + static_cast<std::ptrdiff_t>(av >> 16) * row.stride +
                               static_cast<std::ptrdiff_t>(au >> 16) * 4);
        }

        u = _mm256_add_epi32(u, du);
        v = _mm256_add_epi32(v, dv);
        const int full = _mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(src, opaque), opaque)));
        if (full == 0xff && row.alpha == 255) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), src);
            continue;
        }
        if (_mm256_testz_si256(src, src)) {
            continue;
        }
        auto* at8 = reinterpret_cast<__m256i*>(out + i);
        _mm256_storeu_si256(at8, overWide(src, _mm256_loadu_si256(at8), row.alpha));
    }
    // Leaves the upper halves of the vector registers clean: cairo's and
    // pixman's older vector code runs slower after them otherwise.
    _mm256_zeroupper();
    copyRowPlain(row, out, n, i);
}

#endif

void copyRow(const TurnedRow& row, std::uint32_t* out, int n) {
#ifdef CASTING_WIDE_COPY
    if (wideCopies()) {
        copyRowWide(row, out, n);
        return;
    }
#endif
    copyRowPlain(row, out, n);
}

// Screen pixels to picture pixels (the user space's transform undone, then
// the picture's) when `cr` lays pictures Over straight onto a plain ARGB32
// image without a device offset or scale, the only screens our own copies
// below write; nullopt for any other.
std::optional<draw::Matrix> plainScreenToPicture(cairo_t* cr, const draw::Matrix& toPicture) {
    cairo_surface_t* screen = cairo_get_target(cr);
    if (cairo_surface_get_type(screen) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(screen) != CAIRO_FORMAT_ARGB32 ||
        cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) {
        return std::nullopt;
    }
    double dx = 0, dy = 0;
    double sx = 1, sy = 1;
    cairo_surface_get_device_offset(screen, &dx, &dy);
    cairo_surface_get_device_scale(screen, &sx, &sy);
    if (dx != 0.0 || dy != 0.0 || sx != 1.0 || sy != 1.0) {
        return std::nullopt;
    }
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    draw::Matrix toUser;
    if (!draw::Matrix{user.xx, user.yx, user.xy, user.yy, user.x0, user.y0}.invert(toUser)) {
        return std::nullopt;
    }
    return draw::Matrix::multiply(toUser, toPicture);
}

// A turned picture copied plain (the clipboard in the player's hands, its
// stamp): pixman samples such a picture through its general path, over the
// whole box the turned picture spans, several times the cost of the copy
// below, which walks each row only where the picture lies. Each screen
// pixel takes the picture's pixel under its centre, as pixman's nearest
// filter does (a centre on an edge belongs to the pixel before it), and is
// laid over the screen as the Over operator does, in premultiplied bytes.
// Only for a clip of one whole-pixel rectangle, `clip` (x0, y0, x1, y1 in
// screen pixels, as the painter keeps it), on a plain image screen: false
// when it does not apply, and cairo draws.
bool copyTurned(cairo_t* cr, cairo_surface_t* picture, const draw::Matrix& toPicture, double alpha,
                const std::array<int, 4>& clip) {
    if (cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32 || !(alpha > 0.0)) {
        return false;
    }
    const std::optional<draw::Matrix> toPixels = plainScreenToPicture(cr, toPicture);
    if (!toPixels) {
        return false;
    }
    cairo_surface_t* screen = cairo_get_target(cr);
    const draw::Matrix& m = *toPixels;
    if (m.xy == 0.0 && m.yx == 0.0) {
        return false;  // upright: pixman copies it fast
    }
    cairo_surface_flush(screen);
    cairo_surface_flush(picture);
    const int sw = cairo_image_surface_get_width(screen);
    const int sh = cairo_image_surface_get_height(screen);
    const int sstride = cairo_image_surface_get_stride(screen);
    unsigned char* sdata = cairo_image_surface_get_data(screen);
    const int pw = cairo_image_surface_get_width(picture);
    const int ph = cairo_image_surface_get_height(picture);
    const int pstride = cairo_image_surface_get_stride(picture);
    const unsigned char* pdata = cairo_image_surface_get_data(picture);
    // Places within the picture are stepped in 32 bits.
    if (pw >= (1 << 15) || ph >= (1 << 15) || sdata == nullptr || pdata == nullptr) {
        return false;
    }
    // The constant alpha as cairo hands it to pixman: through 16 bits.
    const auto a16 = static_cast<std::uint32_t>(std::min(alpha, 1.0) * 65535.0 + 0.5);
    const std::uint32_t mask = a16 >> 8;
    // The steps i of a row, in [from, to), whose start + i * step lies in
    // [0, limit).
    auto inside = [](std::int64_t start, std::int64_t step, std::int64_t limit, std::int64_t& from,
                     std::int64_t& to) {
        auto floorDiv = [](std::int64_t a, std::int64_t b) {
            return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
        };
        if (step == 0) {
            if (start < 0 || start >= limit) {
                to = from;
            }
            return;
        }
        if (step > 0) {
            from = std::max(from, -floorDiv(start, step));  // ceil(-start / step)
            to = std::min(to, -floorDiv(start - limit, step));
        } else {
            from = std::max(from, floorDiv(start - limit, -step) + 1);
            to = std::min(to, floorDiv(start, -step) + 1);
        }
    };
    // 16.16 fixed point, stepped along a row as pixman steps it.
    constexpr double kOne = 65536.0;
    constexpr double kBelow = 4;  // rows: measured on a cold 1180 x 970 copy
    const auto ux = static_cast<std::int64_t>(std::llround(m.xx * kOne));
    const auto uy = static_cast<std::int64_t>(std::llround(m.yx * kOne));
    const std::int64_t limitX = static_cast<std::int64_t>(pw) << 16;
    const std::int64_t limitY = static_cast<std::int64_t>(ph) << 16;
    // The picture's corners on the screen bound the rows and columns walked.
    double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
    draw::Matrix back;
    if (!m.invert(back)) {
        return false;
    }
    const double fw = pw;
    const double fh = ph;
    for (const auto& c : {std::array<double, 2>{0, 0}, {fw, 0}, {0, fh}, {fw, fh}}) {
        double x = c[0], y = c[1];
        back.apply(x, y);
        bx0 = std::min(bx0, x);
        by0 = std::min(by0, y);
        bx1 = std::max(bx1, x);
        by1 = std::max(by1, y);
    }
    {
        const int x0 = std::max({clip[0], static_cast<int>(std::floor(bx0)) - 1, 0});
        const int x1 = std::min({clip[2], static_cast<int>(std::ceil(bx1)) + 1, sw});
        const int y0 = std::max({clip[1], static_cast<int>(std::floor(by0)) - 1, 0});
        const int y1 = std::min({clip[3], static_cast<int>(std::ceil(by1)) + 1, sh});
        for (int y = y0; y < y1; ++y) {
            const double cy = y + 0.5;
            const double cx = x0 + 0.5;
            // One before the centre: an edge centre goes to the pixel before.
            const std::int64_t u = std::llround((m.xx * cx + m.xy * cy + m.x0) * kOne) - 1;
            const std::int64_t v = std::llround((m.yx * cx + m.yy * cy + m.y0) * kOne) - 1;
            std::int64_t from = 0;
            std::int64_t to = x1 - x0;
            inside(u, ux, limitX, from, to);
            inside(v, uy, limitY, from, to);
            auto* out =
                reinterpret_cast<std::uint32_t*>(sdata + static_cast<std::ptrdiff_t>(y) * sstride) +
                x0;
            if (from < to) {
                const TurnedRow row{pdata,
                                    pstride,
                                    static_cast<std::int32_t>(u + from * ux),
                                    static_cast<std::int32_t>(v + from * uy),
                                    static_cast<std::int32_t>(ux),
                                    static_cast<std::int32_t>(uy),
                                    mask,
                                    static_cast<std::int32_t>(std::llround(m.xy * kBelow * kOne)),
                                    static_cast<std::int32_t>(std::llround(m.yy * kBelow * kOne)),
                                    2 * sstride / 4};
                copyRow(row, out + from, static_cast<int>(to - from));
            }
        }
    }
    cairo_surface_mark_dirty(screen);
    return true;
}

// One screen row of an upright stretched copy: the picture's row and, per
// screen column from the first one drawn, the picture's column.
struct ScaledRow {
    const std::uint32_t* source;
    const std::int32_t* columns;
    int width;    // the picture's pixels in the row, all of which may be read
    bool opaque;  // a picture without alpha: every pixel replaces the screen's
};

void scaleRowPlain(const ScaledRow& row, std::uint32_t* out, int n, int first = 0) {
    for (int i = first; i < n; ++i) {
        const std::uint32_t src = row.source[row.columns[i]];
        if (row.opaque) {
            out[i] = src | 0xff000000u;
        } else if (src != 0) {
            out[i] = over(src, out[i], 255);
        }
    }
}

#ifdef CASTING_WIDE_COPY
// Eight screen pixels' picture pixels. The columns only grow, so eight of
// them at a scale above a half lie within sixteen picture pixels: one or two
// plain loads and lane permutes fetch them, several times faster than eight
// loads of one pixel each (a full-screen stretch is mostly this). Wider
// spans, and the picture's last pixels, where two whole loads would read
// beyond the row, are fetched one by one.
__attribute__((target("avx2"))) __m256i scaledPixels(const ScaledRow& row, int i) {
    const std::int32_t* c = row.columns + i;
    const std::int32_t first = c[0];
    const std::int32_t span = c[7] - first;
    const auto* base = reinterpret_cast<const int*>(row.source);
    if (span < 16 && first + (span < 8 ? 8 : 16) <= row.width) {
        const __m256i lanes = _mm256_sub_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)), _mm256_set1_epi32(first));
        const __m256i low = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + first)), lanes);
        if (span < 8) {
            return low;
        }
        const __m256i high = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + first + 8)), lanes);
        return _mm256_blendv_epi8(low, high, _mm256_cmpgt_epi32(lanes, _mm256_set1_epi32(7)));
    }
    return _mm256_setr_epi32(base[c[0]], base[c[1]], base[c[2]], base[c[3]], base[c[4]], base[c[5]],
                             base[c[6]], base[c[7]]);
}

__attribute__((target("avx2"))) void scaleRowWide(const ScaledRow& row, std::uint32_t* out, int n) {
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i src = scaledPixels(row, i);
        auto* at8 = reinterpret_cast<__m256i*>(out + i);
        if (row.opaque) {
            if ((reinterpret_cast<std::uintptr_t>(at8) & 31) == 0) {
                _mm256_stream_si256(at8, _mm256_or_si256(src, opaque));
            } else {
                _mm256_storeu_si256(at8, _mm256_or_si256(src, opaque));
            }
            continue;
        }
        const int full = _mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(src, opaque), opaque)));
        if (full == 0xff) {
            _mm256_storeu_si256(at8, src);
            continue;
        }
        if (_mm256_testz_si256(src, src)) {
            continue;
        }
        _mm256_storeu_si256(at8, overWide(src, _mm256_loadu_si256(at8), 255));
    }
    _mm256_zeroupper();
    scaleRowPlain(row, out, n, i);
}
#endif

void scaleRow(const ScaledRow& row, std::uint32_t* out, int n) {
#ifdef CASTING_WIDE_COPY
    if (wideCopies()) {
        scaleRowWide(row, out, n);
        return;
    }
#endif
    scaleRowPlain(row, out, n);
}

// A row of a picture copied with a veil (premultiplied) laid over it, as
// pixman lays a colour over the copied pixels.
void veilRowPlain(const std::uint32_t* in, std::uint32_t* out, int n, std::uint32_t veil,
                  int first = 0) {
    for (int i = first; i < n; ++i) {
        out[i] = over(veil, in[i], 255);
    }
}

#ifdef CASTING_WIDE_COPY
__attribute__((target("avx2"))) void veilRowWide(const std::uint32_t* in, std::uint32_t* out, int n,
                                                 std::uint32_t veil) {
    const __m256i v = _mm256_set1_epi32(static_cast<int>(veil));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i under = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), overWide(v, under, 255));
    }
    _mm256_zeroupper();
    veilRowPlain(in, out, n, veil, i);
}
#endif

void veilRow(const std::uint32_t* in, std::uint32_t* out, int n, std::uint32_t veil) {
#ifdef CASTING_WIDE_COPY
    if (wideCopies()) {
        veilRowWide(in, out, n, veil);
        return;
    }
#endif
    veilRowPlain(in, out, n, veil);
}

// An upright picture stretched plain (the stage's scenery while the camera
// moves): cairo rounds its transform to 16.16 about the middle of what it
// draws, so which picture pixel lands on a screen pixel changes with the clip,
// and the rows a layer in front hides cannot be left out. Here each screen
// pixel takes the picture's pixel under its centre (one before it on an
// edge, as pixman's nearest filter does) stepped from the screen's corner,
// whatever the clip; opaque picture pixels replace the screen's without
// reading it, and a screen row whose picture row is the one above's, in a
// picture without alpha, is that row again. Only at full alpha, for a clip
// of one whole-pixel rectangle `clip` on a plain image screen: false when it
// does not apply, and cairo draws.
bool copyScaled(cairo_t* cr, cairo_surface_t* picture, const draw::Matrix& toPicture, double alpha,
                const std::array<int, 4>& clip) {
    const cairo_format_t format = cairo_image_surface_get_format(picture);
    if ((format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) || alpha < 1.0) {
        return false;
    }
    const std::optional<draw::Matrix> toPixels = plainScreenToPicture(cr, toPicture);
    if (!toPixels) {
        return false;
    }
    cairo_surface_t* screen = cairo_get_target(cr);
    const draw::Matrix& m = *toPixels;
    if (m.xy != 0.0 || m.yx != 0.0 || !(m.xx > 0.0) || !(m.yy > 0.0)) {
        return false;
    }
    const int sw = cairo_image_surface_get_width(screen);
    const int sh = cairo_image_surface_get_height(screen);
    const int pw = cairo_image_surface_get_width(picture);
    const int ph = cairo_image_surface_get_height(picture);
    if (pw >= (1 << 15) || ph >= (1 << 15) || std::fabs(m.x0) > 1e6 || std::fabs(m.y0) > 1e6 ||
        !(m.xx > 1e-4) || !(m.yy > 1e-4) || m.xx > 1e4 || m.yy > 1e4) {
        return false;
    }
    // The picture pixel under a screen pixel's centre, in 16.16 as pixman
    // places it, less one: a centre on an edge goes to the pixel before.
    constexpr double kOne = 65536.0;
    auto at = [](double scale, double offset, int p) {
        return std::llround((scale * (p + 0.5) + offset) * kOne) - 1;
    };
    // The screen pixels [from, to) of [lo, hi) that land inside a picture
    // `limit` pixels long: the places grow with the pixel, so both ends are
    // found by bisection.
    auto span = [&](double scale, double offset, int limit, int lo, int hi, int& from, int& to) {
        auto firstWhere = [&](auto inside, int a, int b) {
            while (a < b) {
                const int mid = a + (b - a) / 2;
                if (inside(mid)) {
                    b = mid;
                } else {
                    a = mid + 1;
                }
            }
            return a;
        };
        from = firstWhere([&](int p) { return at(scale, offset, p) >= 0; }, lo, hi);
        to = firstWhere([&](int p) { return (at(scale, offset, p) >> 16) >= limit; }, from, hi);
    };
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    span(m.xx, m.x0, pw, std::max(clip[0], 0), std::min(clip[2], sw), x0, x1);
    span(m.yy, m.y0, ph, std::max(clip[1], 0), std::min(clip[3], sh), y0, y1);
    if (x0 >= x1 || y0 >= y1) {
        return true;
    }
    cairo_surface_flush(screen);
    cairo_surface_flush(picture);
    const int sstride = cairo_image_surface_get_stride(screen);
    unsigned char* sdata = cairo_image_surface_get_data(screen);
    const int pstride = cairo_image_surface_get_stride(picture);
    const unsigned char* pdata = cairo_image_surface_get_data(picture);
    if (sdata == nullptr || pdata == nullptr) {
        return false;
    }
    // Kept from call to call: a frame's copies do not go to the heap.
    static thread_local std::vector<std::int32_t> columns;
    const auto n = static_cast<std::size_t>(x1 - x0);
    if (columns.size() < n) {
        columns.resize(n);
    }
    for (int x = x0; x < x1; ++x) {
        columns[static_cast<std::size_t>(x - x0)] =
            static_cast<std::int32_t>(at(m.xx, m.x0, x) >> 16);
    }
    const bool opaque = format == CAIRO_FORMAT_RGB24;
    std::int64_t lastRow = -1;
    const std::uint32_t* lastOut = nullptr;
    for (int y = y0; y < y1; ++y) {
        const std::int64_t r = at(m.yy, m.y0, y) >> 16;
        auto* out =
            reinterpret_cast<std::uint32_t*>(sdata + static_cast<std::ptrdiff_t>(y) * sstride) + x0;
        if (opaque && r == lastRow) {
            std::memcpy(out, lastOut, n * sizeof(std::uint32_t));
            continue;
        }
        const ScaledRow row{reinterpret_cast<const std::uint32_t*>(
                                pdata + static_cast<std::ptrdiff_t>(r) * pstride),
                            columns.data(), pw, opaque};
        scaleRow(row, out, static_cast<int>(n));
        lastRow = r;
        lastOut = out;
    }
    cairo_surface_mark_dirty_rectangle(screen, x0, y0, x1 - x0, y1 - y0);
    return true;
}

// Keeps the source across a call that has to replace it.
class SourceKeeper {
  public:
    explicit SourceKeeper(cairo_t* cr)
        : m_cr(cr), m_source(cairo_pattern_reference(cairo_get_source(cr))) {}
    ~SourceKeeper() {
        cairo_set_source(m_cr, m_source);
        cairo_pattern_destroy(m_source);
    }
    SourceKeeper(const SourceKeeper&) = delete;
    SourceKeeper& operator=(const SourceKeeper&) = delete;

  private:
    cairo_t* m_cr;
    cairo_pattern_t* m_source;
};

}  // namespace

namespace {

// cairo's fixed point (24.8): how it keeps the points of a path.
constexpr std::int32_t kFixedOne = 256;

// Rounds as cairo does (to the nearest, halves to even). False where the
// value is too far out to be a point on a surface.
bool toFixed(double v, std::int32_t& out) {
    if (!(std::fabs(v) < 1e6)) {
        return false;
    }
    out = static_cast<std::int32_t>(std::nearbyint(v * kFixedOne));
    return true;
}

// The surface's whole area: the clip a new context starts with.
void wholeSurface(cairo_t* cr, std::int32_t& x1, std::int32_t& y1) {
    cairo_surface_t* target = cairo_get_target(cr);
    const bool image = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE;
    x1 = image ? cairo_image_surface_get_width(target) * kFixedOne : 0;
    y1 = image ? cairo_image_surface_get_height(target) * kFixedOne : 0;
}

// How much of pixel p (from p to p + 1) the span [a, b) covers, in 256ths.
std::int32_t coverage(std::int32_t a, std::int32_t b, int p) {
    const std::int32_t lo = std::max(a, p * kFixedOne);
    const std::int32_t hi = std::min(b, (p + 1) * kFixedOne);
    return std::max(hi - lo, 0);
}

// a * b / 255 for bytes, rounded as cairo's span renderers do.
std::uint32_t times(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 0x7f;
    return ((t >> 8) + t) >> 8;
}

// The pixels [from, to) in at most three bands of one coverage each: the
// first pixel, the ones wholly within [a, b), the last.
struct Band {
    int from = 0, count = 0;
    std::int32_t cover = 0;
};
int bandsOf(std::int32_t a, std::int32_t b, int from, int to, Band (&out)[3]) {
    int n = 0;
    auto add = [&](int p, int count, std::int32_t cover) {
        if (count <= 0 || cover <= 0) {
            return;
        }
        if (n > 0 && out[n - 1].cover == cover && out[n - 1].from + out[n - 1].count == p) {
            out[n - 1].count += count;
            return;
        }
        out[n++] = Band{p, count, cover};
    };
    if (to - from == 1) {
        add(from, 1, coverage(a, b, from));
        return n;
    }
    add(from, 1, coverage(a, b, from));
    add(from + 1, to - from - 2, kFixedOne);
    add(to - 1, 1, coverage(a, b, to - 1));
    return n;
}

pixman_image_t* pixmanOf(cairo_surface_t* s) {
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) {
        return nullptr;
    }
    const cairo_format_t format = cairo_image_surface_get_format(s);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        return nullptr;
    }
    cairo_surface_flush(s);
    return pixman_image_create_bits(
        format == CAIRO_FORMAT_ARGB32 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8,
        cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
        reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s)),
        cairo_image_surface_get_stride(s));
}

bool wholePixel(double v, double& out) {
    constexpr double kEpsilon = 1e-7;  // far below pixman's 1/65536
    out = std::round(v);
    return std::fabs(v - out) < kEpsilon;
}

}  // namespace

CairoPainter::CairoPainter(cairo_t* cr) : m_cr(cr) {
    wholeSurface(m_cr, m_clip.x1, m_clip.y1);
}

CairoPainter::CairoPainter()
    : m_ownSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
      m_ownContext(cairo_create(m_ownSurface.get())),
      m_cr(m_ownContext.get()) {
    wholeSurface(m_cr, m_clip.x1, m_clip.y1);
}

CairoPainter::~CairoPainter() {
    for (GlyphRun& r : m_glyphRuns) {
        cairo_scaled_font_destroy(r.font);
    }
}

pixman_image_t* CairoPainter::targetPixels() {
    if (m_targetPixels == nullptr) {
        m_targetPixels.reset(pixmanOf(cairo_get_target(m_cr)));
    }
    return m_targetPixels.get();
}

void CairoPainter::pushClip() {
    if (m_saved < kSavedClips) {
        m_savedClips[m_saved] = m_clip;
    }
    ++m_saved;
}

void CairoPainter::popClip() {
    if (m_saved == 0) {
        return;
    }
    --m_saved;
    if (m_saved < kSavedClips) {
        m_clip = m_savedClips[m_saved];
    } else {
        m_clip.rectangles = false;  // deeper than kept: not known
    }
}

void CairoPainter::save() {
    cairo_save(m_cr);
    pushClip();
}

void CairoPainter::restore() {
    cairo_restore(m_cr);
    popClip();
}

void CairoPainter::rectangle(double x, double y, double w, double h) {
    cairo_rectangle(m_cr, x, y, w, h);
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    if (m_path != Path::Empty || m.xy != 0.0 || m.yx != 0.0) {
        m_path = Path::Other;
        return;
    }
    // As cairo builds it: the corner to fixed point, the sides' lengths to
    // fixed point added on.
    double px = x, py = y, dx = w, dy = h;
    cairo_matrix_transform_point(&m, &px, &py);
    cairo_matrix_transform_distance(&m, &dx, &dy);
    std::int32_t fx = 0, fy = 0, fw = 0, fh = 0;
    if (!toFixed(px, fx) || !toFixed(py, fy) || !toFixed(dx, fw) || !toFixed(dy, fh)) {
        m_path = Path::Other;
        return;
    }
    m_pathRect[0] = std::min(fx, fx + fw);
    m_pathRect[1] = std::min(fy, fy + fh);
    m_pathRect[2] = std::max(fx, fx + fw);
    m_pathRect[3] = std::max(fy, fy + fh);
    m_path = Path::Rect;
}

void CairoPainter::clipPreserve() {
    cairo_clip_preserve(m_cr);
    if (m_path == Path::Empty) {
        m_clip.x1 = m_clip.x0;  // an empty path clips everything away
        m_clip.y1 = m_clip.y0;
        return;
    }
    if (m_path != Path::Rect) {
        m_clip.rectangles = false;
        return;
    }
    m_clip.x0 = std::max(m_clip.x0, m_pathRect[0]);
    m_clip.y0 = std::max(m_clip.y0, m_pathRect[1]);
    m_clip.x1 = std::min(m_clip.x1, m_pathRect[2]);
    m_clip.y1 = std::min(m_clip.y1, m_pathRect[3]);
}

void CairoPainter::pushGroup() {
    cairo_push_group(m_cr);
    pushClip();
    ++m_groups;
}

void CairoPainter::transform(const draw::Matrix& m) {
    const cairo_matrix_t c = toCairo(m);
    cairo_transform(m_cr, &c);
}

void CairoPainter::setTransform(const draw::Matrix& m) {
    const cairo_matrix_t c = toCairo(m);
    cairo_set_matrix(m_cr, &c);
}

draw::Matrix CairoPainter::getTransform() const {
    cairo_matrix_t c;
    cairo_get_matrix(m_cr, &c);
    return draw::Matrix{c.xx, c.yx, c.xy, c.yy, c.x0, c.y0};
}

void CairoPainter::setGradient(const draw::Gradient& g) {
    cairo_pattern_t* p = g.kind == draw::Gradient::Kind::Linear
                             ? cairo_pattern_create_linear(g.x0, g.y0, g.x1, g.y1)
                             : cairo_pattern_create_radial(g.x0, g.y0, g.r0, g.x1, g.y1, g.r1);
    for (int i = 0; i < g.stopCount; ++i) {
        const draw::Gradient::Stop& s = g.stops[i];
        cairo_pattern_add_color_stop_rgba(p, s.offset, s.r, s.g, s.b, s.a);
    }
    cairo_set_source(m_cr, p);
    cairo_pattern_destroy(p);
}

void CairoPainter::setLineCap(draw::LineCap cap) {
    switch (cap) {
        case draw::LineCap::Butt:
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
            return;
        case draw::LineCap::Round:
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
            return;
        case draw::LineCap::Square:
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_SQUARE);
            return;
    }
}

void CairoPainter::setLineJoin(draw::LineJoin join) {
    switch (join) {
        case draw::LineJoin::Miter:
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
            return;
        case draw::LineJoin::Round:
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
            return;
        case draw::LineJoin::Bevel:
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_BEVEL);
            return;
    }
}

void CairoPainter::setFillRule(draw::FillRule rule) {
    cairo_set_fill_rule(
        m_cr, rule == draw::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

void CairoPainter::setOperator(draw::Operator op) {
    switch (op) {
        case draw::Operator::Over:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
            return;
        case draw::Operator::Source:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
            return;
        case draw::Operator::Clear:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
            return;
        case draw::Operator::Multiply:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_MULTIPLY);
            return;
    }
}

void CairoPainter::paint(double alpha) {
    if (alpha >= 1.0) {
        cairo_paint(m_cr);
    } else {
        cairo_paint_with_alpha(m_cr, alpha);
    }
}

std::unique_ptr<draw::Image> CairoPainter::createImage(int width, int height, bool opaque) {
    return std::make_unique<CairoImage>(width, height, opaque);
}

bool CairoPainter::clipOnWholePixels() const {
    return m_clip.rectangles && m_clip.x0 % kFixedOne == 0 && m_clip.y0 % kFixedOne == 0 &&
           m_clip.x1 % kFixedOne == 0 && m_clip.y1 % kFixedOne == 0;
}

bool CairoPainter::drawImageAtPixels(CairoImage& image, const draw::Matrix& imageToUser,
                                     const draw::ImageStyle& style) {
    if (m_groups > 0 || !m_clip.rectangles || style.extend != draw::Extend::None ||
        cairo_get_operator(m_cr) != CAIRO_OPERATOR_OVER ||
        cairo_status(m_cr) != CAIRO_STATUS_SUCCESS || image.surface() == cairo_get_target(m_cr)) {
        return false;
    }
    const draw::Matrix m = draw::Matrix::multiply(imageToUser, getTransform());
    double dx = 0, dy = 0;
    if (m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0 || !wholePixel(m.x0, dx) ||
        !wholePixel(m.y0, dy) || std::fabs(dx) > 1e6 || std::fabs(dy) > 1e6) {
        return false;
    }
    // cairo's mask of a paint by alpha: the alpha in 16 bits, rounded, then
    // its high byte (none: nothing is drawn; all: no mask).
    const double alpha = std::clamp(style.alpha, 0.0, 1.0);
    const auto alpha8 = static_cast<std::uint32_t>(alpha * 65535.0 + 0.5) >> 8;
    const bool aligned = clipOnWholePixels();
    pixman_image_t* target = targetPixels();
    pixman_image_t* source = image.pixels();
    if (target == nullptr || source == nullptr) {
        return false;
    }
    if (alpha8 == 0) {
        return true;
    }
    // The image's pixels on the surface that the clip touches.
    const int ix = static_cast<int>(dx);
    const int iy = static_cast<int>(dy);
    const int x0 = std::max(m_clip.x0 / kFixedOne, ix);
    const int y0 = std::max(m_clip.y0 / kFixedOne, iy);
    const int x1 = std::min((m_clip.x1 + kFixedOne - 1) / kFixedOne, ix + image.width());
    const int y1 = std::min((m_clip.y1 + kFixedOne - 1) / kFixedOne, iy + image.height());
    if (x1 <= x0 || y1 <= y0) {
        return true;
    }
    return layOverBox(source, ix, iy, {m_clip.x0, m_clip.y0, m_clip.x1, m_clip.y1},
                      {x0, y0, x1, y1}, alpha8, aligned);
}

bool CairoPainter::layOverBox(pixman_image_t* source, int sourceX, int sourceY,
                              const std::array<std::int32_t, 4>& box,
                              const std::array<int, 4>& pixels, std::uint32_t alpha8,
                              bool aligned) {
    if (m_alphaMask == nullptr) {
        m_alphaMask.reset(pixman_image_create_bits(PIXMAN_a8, 1, 1, &m_alphaBits, 4));
        if (m_alphaMask == nullptr) {
            return false;
        }
        pixman_image_set_repeat(m_alphaMask.get(), PIXMAN_REPEAT_NORMAL);
    }
    const auto [x0, y0, x1, y1] = pixels;
    cairo_surface_t* target = cairo_get_target(m_cr);
    cairo_surface_flush(target);
    Band across[3], down[3];
    const int nx = bandsOf(box[0], box[2], x0, x1, across);
    const int ny = bandsOf(box[1], box[3], y0, y1, down);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const Band& a = across[i];
            const Band& b = down[j];
            // The share of a pixel the box covers, as cairo's rectangle
            // spans count it, times the alpha.
            const std::uint32_t cover =
                std::min<std::uint32_t>(static_cast<std::uint32_t>(a.cover * b.cover) >> 8, 255);
            const std::uint32_t m8 = aligned ? alpha8 : times(cover, alpha8);
            if (m8 == 0) {
                continue;
            }
            *reinterpret_cast<std::uint8_t*>(&m_alphaBits) = static_cast<std::uint8_t>(m8);
            pixman_image_composite32(PIXMAN_OP_OVER, source,
                                     m8 == 255 ? nullptr : m_alphaMask.get(), m_targetPixels.get(),
                                     a.from - sourceX, b.from - sourceY, 0, 0, a.from, b.from,
                                     a.count, b.count);
        }
    }
    cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
    return true;
}

void CairoPainter::fill() {
    if (fillRectangleAtPixels()) {
        cairo_new_path(m_cr);
    } else {
        cairo_fill(m_cr);
    }
    m_path = Path::Empty;
}

bool CairoPainter::colorSource(bool opaque, bool& clear) {
    cairo_pattern_t* pattern = cairo_get_source(m_cr);
    double r = 0, g = 0, b = 0, a = 0;
    if (cairo_get_operator(m_cr) != CAIRO_OPERATOR_OVER ||
        cairo_status(m_cr) != CAIRO_STATUS_SUCCESS ||
        cairo_pattern_get_type(pattern) != CAIRO_PATTERN_TYPE_SOLID ||
        cairo_pattern_get_rgba(pattern, &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS) {
        return false;
    }
    // The colour as cairo hands it to pixman: premultiplied in 16 bits,
    // rounded, then the high bytes.
    auto short16 = [](double v) { return static_cast<std::uint32_t>(v * 65535.0 + 0.5); };
    const std::uint32_t a16 = short16(a);
    if (a16 >= 0xff00 && !opaque) {
        return false;  // opaque: cairo fills without a picture of it
    }
    if (m_colorSource == nullptr) {
        m_colorSource.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, &m_colorBits, 4));
        if (m_colorSource != nullptr) {
            pixman_image_set_repeat(m_colorSource.get(), PIXMAN_REPEAT_NORMAL);
        }
    }
    if (targetPixels() == nullptr || m_colorSource == nullptr) {
        return false;
    }
    m_colorBits = (a16 >> 8) << 24 | (short16(r * a) >> 8) << 16 | (short16(g * a) >> 8) << 8 |
                  short16(b * a) >> 8;
    // cairo draws nothing in a colour it counts as clear.
    clear = a <= 255.0 / 65535.0 || (m_colorBits >> 24) == 0;
    return true;
}

bool CairoPainter::fillRectangleAtPixels() {
    bool clear = false;
    if (m_path != Path::Rect || m_groups > 0 || !clipOnWholePixels() ||
        cairo_get_antialias(m_cr) != CAIRO_ANTIALIAS_DEFAULT || !colorSource(false, clear)) {
        return false;
    }
    const std::array<std::int32_t, 4> box{
        std::max(m_clip.x0, m_pathRect[0]), std::max(m_clip.y0, m_pathRect[1]),
        std::min(m_clip.x1, m_pathRect[2]), std::min(m_clip.y1, m_pathRect[3])};
    if (box[2] <= box[0] || box[3] <= box[1] || clear) {
        return true;  // nothing to cover
    }
    const std::array<int, 4> pixels{box[0] / kFixedOne, box[1] / kFixedOne,
                                    (box[2] + kFixedOne - 1) / kFixedOne,
                                    (box[3] + kFixedOne - 1) / kFixedOne};
    const bool aligned = box[0] % kFixedOne == 0 && box[1] % kFixedOne == 0 &&
                         box[2] % kFixedOne == 0 && box[3] % kFixedOne == 0;
    return layOverBox(m_colorSource.get(), 0, 0, box, pixels, 255, aligned);
}

namespace {

// cairo's 16.16 fixed point from a double: to the nearest, halves to even.
pixman_fixed_t fixed16(double v) {
    return static_cast<pixman_fixed_t>(std::nearbyint(v * 65536.0));
}

// The transform cairo hands pixman for a pattern matrix `m` (device to
// picture) that is not a whole-pixel move, and the offset it samples from:
// a whole translation is taken out so the rest fits pixman's 16 bits, then
// the rounding of the rest to 16.16 is mended where it maps the point
// (xc, yc), the middle of the box drawn. False where cairo would not draw.
bool pixmanTransformOf(cairo_matrix_t m, double xc, double yc, pixman_transform_t& out, int& ix,
                       int& iy) {
    ix = 0;
    iy = 0;
    if (m.x0 != 0.0 || m.y0 != 0.0) {
        double tx = m.x0;
        double ty = m.y0;
        double norm = std::max(std::fabs(tx), std::fabs(ty));
        for (int i = -1; i < 2; i += 2) {
            for (int j = -1; j < 2; j += 2) {
                double den = (m.xx + i) * (m.yy + j) - m.xy * m.yx;
                if (std::fabs(den) < std::numeric_limits<double>::epsilon()) {
                    continue;
                }
                double x = m.y0 * m.xy - m.x0 * (m.yy + j);
                double y = m.x0 * m.yx - m.y0 * (m.xx + i);
                den = 1 / den;
                x *= den;
                y *= den;
                const double newNorm = std::max(std::fabs(x), std::fabs(y));
                if (norm > newNorm) {
                    norm = newNorm;
                    tx = x;
                    ty = y;
                }
            }
        }
        tx = std::floor(tx);
        ty = std::floor(ty);
        if (!(std::fabs(tx) < 1e9) || !(std::fabs(ty) < 1e9)) {
            return false;
        }
        ix = static_cast<int>(-tx);
        iy = static_cast<int>(-ty);
        cairo_matrix_translate(&m, tx, ty);
    }
    out.matrix[0][0] = fixed16(m.xx);
    out.matrix[0][1] = fixed16(m.xy);
    out.matrix[0][2] = fixed16(m.x0);
    out.matrix[1][0] = fixed16(m.yx);
    out.matrix[1][1] = fixed16(m.yy);
    out.matrix[1][2] = fixed16(m.y0);
    out.matrix[2][0] = 0;
    out.matrix[2][1] = 0;
    out.matrix[2][2] = pixman_fixed_1;
    constexpr double kEpsilon = 1.0 / 256;  // cairo's
    const double det = m.xx * m.yy - m.yx * m.xy;
    if (std::fabs(det * det - 1.0) < kEpsilon &&
        ((std::fabs(m.xy) < kEpsilon && std::fabs(m.yx) < kEpsilon) ||
         (std::fabs(m.xx) < kEpsilon && std::fabs(m.yy) < kEpsilon))) {
        return true;  // a unit scale: nothing to mend
    }
    constexpr double kMaxInt = 32767.0;
    for (double v : {m.xx, m.xy, m.x0, m.yx, m.yy, m.y0}) {
        if (!(std::fabs(v) < kMaxInt)) {
            return false;
        }
    }
    cairo_matrix_t inverse = m;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
        return true;
    }
    for (int left = 5; left > 0; --left) {
        pixman_vector_t v{{fixed16(xc), fixed16(yc), pixman_fixed_1}};
        if (!pixman_transform_point_3d(&out, &v)) {
            return true;
        }
        double x = pixman_fixed_to_double(v.vector[0]);
        double y = pixman_fixed_to_double(v.vector[1]);
        cairo_matrix_transform_point(&inverse, &x, &y);
        x -= xc;
        y -= yc;
        cairo_matrix_transform_distance(&m, &x, &y);
        const pixman_fixed_t dx = fixed16(x);
        const pixman_fixed_t dy = fixed16(y);
        out.matrix[0][2] -= dx;
        out.matrix[1][2] -= dy;
        if (dx == 0 && dy == 0) {
            break;
        }
    }
    return true;
}

}  // namespace

bool CairoPainter::drawImageScaled(CairoImage& image, const draw::Matrix& toImage,
                                   const draw::ImageStyle& style) {
    if (m_groups > 0 || !clipOnWholePixels() || style.filter == draw::Filter::Good ||
        cairo_get_operator(m_cr) != CAIRO_OPERATOR_OVER ||
        cairo_status(m_cr) != CAIRO_STATUS_SUCCESS || image.surface() == cairo_get_target(m_cr)) {
        return false;
    }
    // The pattern's matrix as cairo makes it: device space to user space by
    // the inverse cairo keeps of the transform (read back exactly), then to
    // the picture.
    double ux = 0, uy = 0, xx = 1, yx = 0, xy = 0, yy = 1;
    cairo_device_to_user(m_cr, &ux, &uy);
    cairo_device_to_user_distance(m_cr, &xx, &yx);
    cairo_device_to_user_distance(m_cr, &xy, &yy);
    cairo_matrix_t toUser;
    cairo_matrix_init(&toUser, xx, yx, xy, yy, ux, uy);
    cairo_matrix_t m = toCairo(toImage);
    if (!(xx == 1 && yx == 0 && xy == 0 && yy == 1 && ux == 0 && uy == 0)) {
        cairo_matrix_multiply(&m, &toUser, &m);
    }
    const bool bilinear = style.filter == draw::Filter::Bilinear;
    const bool move = m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0;
    if (m.xy != 0.0 || m.yx != 0.0 || (move && !bilinear) || !(m.xx != 0.0 && m.yy != 0.0)) {
        return false;  // turned, or a move cairo samples another way
    }
    if (move && std::floor(m.x0) == m.x0 && std::floor(m.y0) == m.y0) {
        return false;  // whole pixels: cairo copies them unfiltered
    }
    const double alpha = std::clamp(style.alpha, 0.0, 1.0);
    const auto alpha8 = static_cast<std::uint32_t>(alpha * 65535.0 + 0.5) >> 8;
    pixman_image_t* target = targetPixels();
    pixman_image_t* source = image.sampledPixels();
    if (target == nullptr || source == nullptr) {
        return false;
    }
    if (alpha8 == 0) {
        return true;
    }
    // The box drawn: the clip, and for a picture that does not pad, the
    // pixels its samples reach (half a picture's pixel more when bilinear).
    // cairo mends its rounding at the middle of the box the picture itself
    // covers (within the clip).
    int bx0 = m_clip.x0 / kFixedOne, by0 = m_clip.y0 / kFixedOne;
    int bx1 = m_clip.x1 / kFixedOne, by1 = m_clip.y1 / kFixedOne;
    std::int32_t wholeX = 0, wholeY = 0;
    wholeSurface(m_cr, wholeX, wholeY);
    if (bx0 <= 0 && by0 <= 0 && m_clip.x1 >= wholeX && m_clip.y1 >= wholeY) {
        // Unclipped, cairo mends the rounding at a point not found here:
        // one row or column in a few thousand pictures came out a shade
        // apart.
        return false;
    }
    int cx0 = bx0, cy0 = by0, cx1 = bx1, cy1 = by1;
    if (style.extend == draw::Extend::None) {
        cairo_matrix_t back = m;
        if (cairo_matrix_invert(&back) != CAIRO_STATUS_SUCCESS) {
            return false;
        }
        // The device pixels that picture pixels [-pad, size + pad) reach.
        auto reach = [&](double pad, int& x0, int& y0, int& x1, int& y1) {
            double lx = -pad, hx = image.width() + pad;
            double ly = -pad, hy = image.height() + pad;
            if (move) {
                lx -= m.x0;
                hx -= m.x0;
                ly -= m.y0;
                hy -= m.y0;
            } else {
                lx = lx * back.xx + back.x0;
                hx = hx * back.xx + back.x0;
                ly = ly * back.yy + back.y0;
                hy = hy * back.yy + back.y0;
            }
            if (!(std::fabs(lx) < 1e6 && std::fabs(hx) < 1e6 && std::fabs(ly) < 1e6 &&
                  std::fabs(hy) < 1e6)) {
                return false;
            }
            x0 = std::max(x0, static_cast<int>(std::floor(std::min(lx, hx))));
            y0 = std::max(y0, static_cast<int>(std::floor(std::min(ly, hy))));
            x1 = std::min(x1, static_cast<int>(std::ceil(std::max(lx, hx))));
            y1 = std::min(y1, static_cast<int>(std::ceil(std::max(ly, hy))));
            return true;
        };
        if (!reach(bilinear ? 0.5 : 0.0, bx0, by0, bx1, by1) || !reach(0.0, cx0, cy0, cx1, cy1)) {
            return false;
        }
    }
    if (bx1 <= bx0 || by1 <= by0) {
        return true;
    }
    pixman_transform_t transform;
    int ix = 0, iy = 0;
    if (!pixmanTransformOf(m, cx0 + (cx1 - cx0) / 2.0, cy0 + (cy1 - cy0) / 2.0, transform, ix,
                           iy) ||
        !pixman_image_set_transform(source, &transform)) {
        return false;
    }
    pixman_image_set_filter(source,
                            bilinear                                ? PIXMAN_FILTER_BILINEAR
                            : style.filter == draw::Filter::Nearest ? PIXMAN_FILTER_NEAREST
                                                                    : PIXMAN_FILTER_FAST,
                            nullptr, 0);
    pixman_image_set_repeat(
        source, style.extend == draw::Extend::Pad ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE);
    return layOverBox(source, -ix, -iy,
                      {bx0 * kFixedOne, by0 * kFixedOne, bx1 * kFixedOne, by1 * kFixedOne},
                      {bx0, by0, bx1, by1}, alpha8, true);
}

void CairoPainter::drawImageVeiled(draw::Image& picture, double r, double g, double b, double a) {
    cairo_surface_t* from = static_cast<CairoImage&>(picture).surface();
    cairo_surface_t* target = cairo_get_target(m_cr);
    // One pass where the picture is a plain copy of the whole target: its
    // pixels replaced, the veil laid over them as a fill of it would be.
    bool plain = m_groups == 0 && clipOnWholePixels() && from != target &&
                 cairo_status(m_cr) == CAIRO_STATUS_SUCCESS &&
                 cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
                 cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32 &&
                 cairo_image_surface_get_format(from) == CAIRO_FORMAT_ARGB32 &&
                 cairo_image_surface_get_width(target) == picture.width() &&
                 cairo_image_surface_get_height(target) == picture.height();
    bool clear = false;
    if (plain) {
        // The veil's colour as fillRectangleAtPixels lays it on.
        const SourceKeeper keep(m_cr);
        const cairo_operator_t op = cairo_get_operator(m_cr);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(m_cr, r, g, b, a);
        plain = colorSource(false, clear);
        cairo_set_operator(m_cr, op);
    }
    if (!plain) {
        draw::Painter::drawImageVeiled(picture, r, g, b, a);
        return;
    }
    const std::uint32_t veil = clear ? 0 : m_colorBits;
    const int x0 = std::max(m_clip.x0 / kFixedOne, 0);
    const int y0 = std::max(m_clip.y0 / kFixedOne, 0);
    const int x1 = std::min(m_clip.x1 / kFixedOne, picture.width());
    const int y1 = std::min(m_clip.y1 / kFixedOne, picture.height());
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    cairo_surface_flush(from);
    cairo_surface_flush(target);
    const unsigned char* in = cairo_image_surface_get_data(from);
    unsigned char* out = cairo_image_surface_get_data(target);
    const int inStride = cairo_image_surface_get_stride(from);
    const int outStride = cairo_image_surface_get_stride(target);
    for (int y = y0; y < y1; ++y) {
        veilRow(
            reinterpret_cast<const std::uint32_t*>(in + static_cast<std::ptrdiff_t>(y) * inStride) +
                x0,
            reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * outStride) + x0,
            x1 - x0, veil);
    }
    cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
}

void CairoPainter::drawImage(draw::Image& image, const draw::Matrix& imageToUser,
                             const draw::ImageStyle& style) {
    if (drawImageAtPixels(static_cast<CairoImage&>(image), imageToUser, style)) {
        return;
    }
    draw::Matrix toImage;
    if (!imageToUser.invert(toImage)) {
        return;
    }
    snapToPixels(toImage);
    cairo_surface_t* surface = static_cast<CairoImage&>(image).surface();
    const bool plain = style.filter == draw::Filter::Nearest || style.filter == draw::Filter::Fast;
    if (plain && style.extend == draw::Extend::None && m_groups == 0 && clipOnWholePixels() &&
        copyTurned(m_cr, surface, toImage, style.alpha,
                   {m_clip.x0 / kFixedOne, m_clip.y0 / kFixedOne, m_clip.x1 / kFixedOne,
                    m_clip.y1 / kFixedOne})) {
        return;
    }
    if (plain && style.extend == draw::Extend::None && m_groups == 0 && clipOnWholePixels() &&
        copyScaled(m_cr, surface, toImage, style.alpha,
                   {m_clip.x0 / kFixedOne, m_clip.y0 / kFixedOne, m_clip.x1 / kFixedOne,
                    m_clip.y1 / kFixedOne})) {
        return;
    }
    // After our own plain copies: they sample the same under any clip, which
    // lets the stage leave out what the table hides; pixman's sampling here
    // follows cairo's, clip and all.
    if (drawImageScaled(static_cast<CairoImage&>(image), toImage, style)) {
        return;
    }
    const SourceKeeper keep(m_cr);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
    const cairo_matrix_t m = toCairo(toImage);
    cairo_pattern_set_matrix(p, &m);
    if (style.filter != draw::Filter::Good) {
        cairo_pattern_set_filter(p, toCairo(style.filter));
    }
    if (style.extend == draw::Extend::Pad) {
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    }
    cairo_set_source(m_cr, p);
    cairo_pattern_destroy(p);
    paint(style.alpha);
}

bool CairoPainter::fillConvex(std::span<const double> xy) {
    cairo_new_path(m_cr);
    m_path = Path::Empty;
    if (xy.size() < 6 || fillConvexAtPixels(xy)) {
        return true;
    }
    cairo_move_to(m_cr, xy[0], xy[1]);
    for (std::size_t i = 2; i + 1 < xy.size(); i += 2) {
        cairo_line_to(m_cr, xy[i], xy[i + 1]);
    }
    cairo_close_path(m_cr);
    cairo_fill(m_cr);
    return true;
}

bool CairoPainter::fillConvexAtPixels(std::span<const double> xy) {
    constexpr std::size_t kMostPoints = 64;
    bool clear = false;
    const std::size_t n = xy.size() / 2;
    if (n > kMostPoints || m_groups > 0 || !clipOnWholePixels() || !colorSource(true, clear)) {
        return false;
    }
    pixman_image_t* target = targetPixels();
    if (target == nullptr) {
        return false;
    }
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    double px[kMostPoints], py[kMostPoints];
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    for (std::size_t i = 0; i < n; ++i) {
        px[i] = xy[2 * i];
        py[i] = xy[2 * i + 1];
        cairo_matrix_transform_point(&m, &px[i], &py[i]);
        if (!(std::fabs(px[i]) < 1e6 && std::fabs(py[i]) < 1e6)) {
            return false;
        }
        lx = std::min(lx, px[i]);
        ly = std::min(ly, py[i]);
        hx = std::max(hx, px[i]);
        hy = std::max(hy, py[i]);
    }
    const int x0 = std::max(static_cast<int>(std::floor(lx)), m_clip.x0 / kFixedOne);
    const int y0 = std::max(static_cast<int>(std::floor(ly)), m_clip.y0 / kFixedOne);
    const int x1 = std::min(static_cast<int>(std::ceil(hx)), m_clip.x1 / kFixedOne);
    const int y1 = std::min(static_cast<int>(std::ceil(hy)), m_clip.y1 / kFixedOne);
    if (x1 <= x0 || y1 <= y0 || clear) {
        return true;  // nothing to cover
    }
    const int w = x1 - x0;
    const int h = y1 - y0;
    if (w > m_convexW || h > m_convexH || m_convexMask == nullptr) {
        m_convexW = std::max(w, m_convexW);
        m_convexH = std::max(h, m_convexH);
        const int words = (m_convexW + 3) / 4;
        m_convexBits.assign(static_cast<std::size_t>(words) * static_cast<std::size_t>(m_convexH),
                            0);
        m_convexMask.reset(pixman_image_create_bits(PIXMAN_a8, m_convexW, m_convexH,
                                                    m_convexBits.data(), words * 4));
        if (m_convexMask == nullptr) {
            m_convexW = m_convexH = 0;
            return false;
        }
    }
    const std::size_t stride = static_cast<std::size_t>((m_convexW + 3) / 4) * 4;
    auto* bytes = reinterpret_cast<std::uint8_t*>(m_convexBits.data());
    // The coverage in rows of kRows samples, each row's span between its two
    // sides counted exactly across (the ends by the share of their pixel
    // they cover), as cairo's rasteriser counts it: pixman's own trapezoids
    // cost ten microseconds a piece of paper.
    constexpr int kRows = 15;
    const std::size_t samples = static_cast<std::size_t>(h) * kRows;
    m_convexLeft.assign(samples, 1e300);
    m_convexRight.assign(samples, -1e300);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        double ax = px[i] - x0, ay = py[i] - y0, bx = px[j] - x0, by = py[j] - y0;
        if (ay == by) {
            continue;
        }
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        // The sample rows at (k + 0.5) / kRows with ay <= y < by.
        const int first = std::max(static_cast<int>(std::ceil(ay * kRows - 0.5)), 0);
        const int last =
            std::min(static_cast<int>(std::ceil(by * kRows - 0.5)), static_cast<int>(samples));
        const double slope = (bx - ax) / (by - ay);
        for (int k = first; k < last; ++k) {
            const double x = ax + ((k + 0.5) / kRows - ay) * slope;
            m_convexLeft[static_cast<std::size_t>(k)] =
                std::min(m_convexLeft[static_cast<std::size_t>(k)], x);
            m_convexRight[static_cast<std::size_t>(k)] =
                std::max(m_convexRight[static_cast<std::size_t>(k)], x);
        }
    }
    m_convexCover.resize(static_cast<std::size_t>(w) + 2);
    m_convexRun.resize(static_cast<std::size_t>(w) + 2);
    constexpr double kShare = 1.0 / kRows;
    for (int r = 0; r < h; ++r) {
        std::fill(m_convexCover.begin(), m_convexCover.end(), 0.0);
        std::fill(m_convexRun.begin(), m_convexRun.end(), 0.0);
        for (int k = r * kRows; k < (r + 1) * kRows; ++k) {
            const double l = std::max(m_convexLeft[static_cast<std::size_t>(k)], 0.0);
            const double rr =
                std::min(m_convexRight[static_cast<std::size_t>(k)], static_cast<double>(w));
            if (!(rr > l)) {
                continue;
            }
            const int il = static_cast<int>(l);
            const int ir = std::min(static_cast<int>(rr), w - 1);
            if (il >= ir) {
                m_convexCover[static_cast<std::size_t>(il)] += (rr - l) * kShare;
                continue;
            }
            m_convexCover[static_cast<std::size_t>(il)] += (il + 1 - l) * kShare;
            m_convexRun[static_cast<std::size_t>(il) + 1] += kShare;
            m_convexRun[static_cast<std::size_t>(ir)] -= kShare;
            m_convexCover[static_cast<std::size_t>(ir)] += (rr - ir) * kShare;
        }
        std::uint8_t* out = bytes + static_cast<std::size_t>(r) * stride;
        double run = 0;
        for (int x = 0; x < w; ++x) {
            run += m_convexRun[static_cast<std::size_t>(x)];
            const double v = std::clamp(run + m_convexCover[static_cast<std::size_t>(x)], 0.0, 1.0);
            out[x] = static_cast<std::uint8_t>(v * 255.0 + 0.5);
        }
    }
    cairo_surface_t* surface = cairo_get_target(m_cr);
    cairo_surface_flush(surface);
    pixman_image_composite32(PIXMAN_OP_OVER, m_colorSource.get(), m_convexMask.get(), target, 0, 0,
                             0, 0, x0, y0, w, h);
    cairo_surface_mark_dirty_rectangle(surface, x0, y0, w, h);
    return true;
}

void CairoPainter::popGroup(double alpha) {
    const SourceKeeper keep(m_cr);
    cairo_pop_group_to_source(m_cr);
    popClip();
    m_groups = std::max(m_groups - 1, 0);
    paint(alpha);
}

void CairoPainter::setFont(const draw::Font& font) {
    cairo_select_font_face(m_cr, font.family,
                           font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(m_cr, font.size);
}

draw::FontMetrics CairoPainter::fontMetrics() {
    cairo_font_extents_t e;
    cairo_font_extents(m_cr, &e);
    return draw::FontMetrics{e.ascent, e.descent};
}

draw::TextExtents CairoPainter::textExtents(std::string_view text) {
    // From the kept glyphs, as cairo_text_extents would measure them from
    // (0, 0), without turning the text into glyphs on the heap each time: a
    // label measured frame after frame costs no allocation.
    const GlyphRun* run = glyphsFor(text);
    if (run == nullptr || run->glyphs.empty()) {
        return draw::TextExtents{};
    }
    cairo_text_extents_t e;
    cairo_glyph_extents(m_cr, run->glyphs.data(), static_cast<int>(run->glyphs.size()), &e);
    return draw::TextExtents{e.x_bearing, e.y_bearing, e.width, e.height, e.x_advance};
}

namespace {

// A glyph's coverage as cairo lays it on an image: an 8-bit picture, its
// top-left corner (ox, oy) pixels from the glyph's origin rounded to whole
// pixels. Kept for the process, for every painter, by scaled font (held)
// and glyph.
struct GlyphCoverage {
    cairo_scaled_font_t* font = nullptr;
    unsigned long index = 0;
    // Cut to the pixels it covers (none: a space).
    std::unique_ptr<std::uint32_t[]> bits;
    PixmanPtr pixels;
    int ox = 0, oy = 0, w = 0, h = 0;
    bool made = false;
};

class GlyphCoverages {
  public:
    ~GlyphCoverages() { clear(); }
    // Null when cairo would draw the glyph from another font.
    const GlyphCoverage* find(cairo_scaled_font_t* font, unsigned long index);
    // Counts the times all were let go (what find returned before is gone).
    std::uint64_t generation() const { return m_generation; }

  private:
    void clear();
    static constexpr std::size_t kGlyphs = 4096;  // then they are made again
    struct Hash {
        std::size_t operator()(const std::pair<cairo_scaled_font_t*, unsigned long>& k) const {
            return std::hash<const void*>()(k.first) * 31u + k.second;
        }
    };
    std::unordered_map<std::pair<cairo_scaled_font_t*, unsigned long>, GlyphCoverage, Hash>
        m_glyphs;
    std::uint64_t m_generation = 0;
};

void GlyphCoverages::clear() {
    for (auto& [key, g] : m_glyphs) {
        g.pixels.reset();  // before the font: nothing of it outlives the font's hold
        cairo_scaled_font_destroy(g.font);
    }
    m_glyphs.clear();
    ++m_generation;
}

const GlyphCoverage* GlyphCoverages::find(cairo_scaled_font_t* font, unsigned long index) {
    const auto key = std::make_pair(font, index);
    if (auto it = m_glyphs.find(key); it != m_glyphs.end()) {
        return it->second.made ? &it->second : nullptr;
    }
    if (m_glyphs.size() >= kGlyphs) {
        clear();
    }
    // Drawn by cairo alone at a whole-pixel origin on an 8-bit picture
    // with room all round: its coverage, as it lays it anywhere else.
    cairo_glyph_t glyph{index, 0, 0};
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(font, &glyph, 1, &e);
    cairo_matrix_t ctm;
    cairo_scaled_font_get_ctm(font, &ctm);
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& c : {std::array<double, 2>{e.x_bearing, e.y_bearing},
                          {e.x_bearing + e.width, e.y_bearing},
                          {e.x_bearing, e.y_bearing + e.height},
                          {e.x_bearing + e.width, e.y_bearing + e.height}}) {
        double x = c[0], y = c[1];
        cairo_matrix_transform_distance(&ctm, &x, &y);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    GlyphCoverage& g = m_glyphs[key];
    g.font = cairo_scaled_font_reference(font);
    g.index = index;
    constexpr int kRoom = 3;
    if (!(x1 - x0 < 4096) || !(y1 - y0 < 4096)) {
        return nullptr;
    }
    const int ox = static_cast<int>(std::floor(x0)) - kRoom;
    const int oy = static_cast<int>(std::floor(y0)) - kRoom;
    const int w = std::max(static_cast<int>(std::ceil(x1)) + kRoom - ox, 1);
    const int h = std::max(static_cast<int>(std::ceil(y1)) + kRoom - oy, 1);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_matrix_t at = ctm;
    at.x0 = -ox;
    at.y0 = -oy;
    cairo_set_matrix(cr, &at);
    // The face, size and options the font was made from, as a painter sets
    // them (cairo_set_scaled_font would set the face it resolved to, which
    // makes another font).
    cairo_matrix_t fontMatrix;
    cairo_scaled_font_get_font_matrix(font, &fontMatrix);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_get_font_options(font, options);
    cairo_set_font_face(cr, cairo_scaled_font_get_font_face(font));
    cairo_set_font_matrix(cr, &fontMatrix);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    const bool same = cairo_get_scaled_font(cr) == font;
    cairo_show_glyphs(cr, &glyph, 1);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Cut to what it covers: glyphs whose pictures do not meet are laid on
    // one by one, as cairo does.
    int cx0 = w, cy0 = h, cx1 = 0, cy1 = 0;
    for (int y = 0; same && drawn && y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (data[y * stride + x] != 0) {
                cx0 = std::min(cx0, x);
                cy0 = std::min(cy0, y);
                cx1 = std::max(cx1, x + 1);
                cy1 = std::max(cy1, y + 1);
            }
        }
    }
    if (same && drawn && cx1 > cx0 && cy1 > cy0) {
        const int cw = cx1 - cx0;
        const int ch = cy1 - cy0;
        const int cstride = (cw + 3) & ~3;
        g.bits.reset(new std::uint32_t[static_cast<std::size_t>(cstride / 4) * ch]);
        auto* out = reinterpret_cast<unsigned char*>(g.bits.get());
        for (int y = 0; y < ch; ++y) {
            std::memcpy(out + y * cstride, data + (cy0 + y) * stride + cx0,
                        static_cast<std::size_t>(cw));
        }
        g.pixels.reset(pixman_image_create_bits(PIXMAN_a8, cw, ch, g.bits.get(), cstride));
        g.ox = ox + cx0;
        g.oy = oy + cy0;
        g.w = cw;
        g.h = ch;
    }
    cairo_surface_destroy(surface);
    g.made = same && drawn && (g.w == 0 || g.pixels != nullptr);
    return g.made ? &g : nullptr;
}

GlyphCoverages& glyphCoverages() {
    static GlyphCoverages coverages;  // painters are single-threaded
    return coverages;
}

}  // namespace

bool CairoPainter::fillTextAtPixels(const GlyphRun& run, double x, double y) {
    cairo_surface_t* target = cairo_get_target(m_cr);
    bool clear = false;
    if (m_groups > 0 || !clipOnWholePixels() || run.glyphs.empty() ||
        cairo_get_scaled_font(m_cr) != run.font ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
        !colorSource(true, clear)) {
        return false;
    }
    double dx = 0, dy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(target, &dx, &dy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    if (dx != 0.0 || dy != 0.0 || sx != 1.0 || sy != 1.0) {
        return false;
    }
    if (clear) {
        return true;
    }
    // The glyphs' places on the surface as cairo works them out: the font's
    // offset and the transform's move added when it only moves, else all
    // through one matrix; then rounded to whole pixels.
    cairo_matrix_t ctm, fm;
    cairo_get_matrix(m_cr, &ctm);
    cairo_get_font_matrix(m_cr, &fm);
    const bool moves = ctm.xx == 1.0 && ctm.yx == 0.0 && ctm.xy == 0.0 && ctm.yy == 1.0;
    cairo_matrix_t all;
    cairo_matrix_init_translate(&all, fm.x0, fm.y0);
    cairo_matrix_multiply(&all, &all, &ctm);
    const double tx = fm.x0 + ctm.x0;
    const double ty = fm.y0 + ctm.y0;
    const bool plain = moves && ctm.x0 == 0.0 && ctm.y0 == 0.0 && fm.x0 == 0.0 && fm.y0 == 0.0;
    GlyphCoverages& coverages = glyphCoverages();
    const std::uint64_t generation = coverages.generation();
    // The box of all the glyphs, clipped, and whether any two meet.
    const int cx0 = m_clip.x0 / kFixedOne, cy0 = m_clip.y0 / kFixedOne;
    const int cx1 = m_clip.x1 / kFixedOne, cy1 = m_clip.y1 / kFixedOne;
    int bx0 = cx1, by0 = cy1, bx1 = cx0, by1 = cy0;
    bool meet = false;
    m_textGlyphs.clear();
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
        double gx = run.glyphs[i].x + x;
        double gy = run.glyphs[i].y + y;
        if (plain) {
        } else if (moves) {
            gx += tx;
            gy += ty;
        } else {
            cairo_matrix_transform_point(&all, &gx, &gy);
        }
        if (!(std::fabs(gx) < 1e6) || !(std::fabs(gy) < 1e6)) {
            return false;
        }
        const GlyphCoverage* g = coverages.find(run.font, run.glyphs[i].index);
        if (g == nullptr || coverages.generation() != generation) {
            return false;
        }
        if (g->w == 0) {
            continue;  // covers nothing
        }
        const PlacedGlyph p{g->pixels.get(), static_cast<int>(std::floor(gx + 0.5)) + g->ox,
                            static_cast<int>(std::floor(gy + 0.5)) + g->oy, g->w, g->h};
        for (const PlacedGlyph& q : m_textGlyphs) {
            meet =
                meet || (p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h);
        }
        m_textGlyphs.push_back(p);
        bx0 = std::min(bx0, std::max(p.x, cx0));
        by0 = std::min(by0, std::max(p.y, cy0));
        bx1 = std::max(bx1, std::min(p.x + p.w, cx1));
        by1 = std::max(by1, std::min(p.y + p.h, cy1));
    }
    if (bx1 <= bx0 || by1 <= by0) {
        return true;
    }
    cairo_surface_flush(target);
    if (!meet) {
        // Apart, each glyph's coverage lays the colour on by itself.
        for (const PlacedGlyph& p : m_textGlyphs) {
            const int x0 = std::max(p.x, cx0), y0 = std::max(p.y, cy0);
            const int x1 = std::min(p.x + p.w, cx1), y1 = std::min(p.y + p.h, cy1);
            if (x1 > x0 && y1 > y0) {
                pixman_image_composite32(PIXMAN_OP_OVER, m_colorSource.get(), p.pixels,
                                         m_targetPixels.get(), 0, 0, x0 - p.x, y0 - p.y, x0, y0,
                                         x1 - x0, y1 - y0);
            }
        }
        cairo_surface_mark_dirty_rectangle(target, bx0, by0, bx1 - bx0, by1 - by0);
        return true;
    }
    // Meeting, their coverage is added up first and the colour laid on
    // through the sum.
    const int bw = bx1 - bx0;
    const int bh = by1 - by0;
    if (m_textMask == nullptr || bw > m_textMaskW || bh > m_textMaskH) {
        m_textMask.reset();
        m_textMaskW = std::max(bw, m_textMaskW);
        m_textMaskH = std::max(bh, m_textMaskH);
        const int stride = (m_textMaskW + 3) & ~3;
        m_textMaskBits.assign(static_cast<std::size_t>(stride) * m_textMaskH, 0);
        m_textMask.reset(pixman_image_create_bits(
            PIXMAN_a8, m_textMaskW, m_textMaskH,
            reinterpret_cast<std::uint32_t*>(m_textMaskBits.data()), stride));
        if (m_textMask == nullptr) {
            m_textMaskW = m_textMaskH = 0;
            return false;
        }
    }
    const int stride = (m_textMaskW + 3) & ~3;
    for (int row = 0; row < bh; ++row) {
        std::memset(m_textMaskBits.data() + static_cast<std::size_t>(row) * stride, 0,
                    static_cast<std::size_t>(bw));
    }
    for (const PlacedGlyph& p : m_textGlyphs) {
        pixman_image_composite32(PIXMAN_OP_ADD, p.pixels, nullptr, m_textMask.get(), 0, 0, 0, 0,
                                 p.x - bx0, p.y - by0, p.w, p.h);
    }
    pixman_image_composite32(PIXMAN_OP_OVER, m_colorSource.get(), m_textMask.get(),
                             m_targetPixels.get(), 0, 0, 0, 0, bx0, by0, bw, bh);
    cairo_surface_mark_dirty_rectangle(target, bx0, by0, bw, bh);
    return true;
}

void CairoPainter::fillText(std::string_view text, double x, double y) {
    // Glyphs rather than cairo_show_text: the path and the current point
    // stay as they were.
    const GlyphRun* run = glyphsFor(text);
    if (run == nullptr || fillTextAtPixels(*run, x, y)) {
        return;
    }
    m_placed.assign(run->glyphs.begin(), run->glyphs.end());
    for (cairo_glyph_t& g : m_placed) {
        g.x += x;
        g.y += y;
    }
    cairo_show_glyphs(m_cr, m_placed.data(), static_cast<int>(m_placed.size()));
}

const CairoPainter::GlyphRun* CairoPainter::glyphsFor(std::string_view text) {
    // Enough for every label of a screen; the one used longest ago goes.
    constexpr std::size_t kRuns = 128;
    cairo_scaled_font_t* font = cairo_get_scaled_font(m_cr);
    ++m_textClock;
    GlyphRun* oldest = nullptr;
    for (GlyphRun& r : m_glyphRuns) {
        if (r.font == font && r.text == text) {
            r.used = m_textClock;
            return &r;
        }
        if (oldest == nullptr || r.used < oldest->used) {
            oldest = &r;
        }
    }
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(font, 0, 0, text.data(), static_cast<int>(text.size()),
                                         &glyphs, &count, nullptr, nullptr,
                                         nullptr) != CAIRO_STATUS_SUCCESS) {
        cairo_glyph_free(glyphs);
        return nullptr;
    }
    GlyphRun* run = oldest;
    if (m_glyphRuns.size() < kRuns) {
        run = &m_glyphRuns.emplace_back();
    } else {
        cairo_scaled_font_destroy(run->font);
    }
    run->font = cairo_scaled_font_reference(font);
    run->text.assign(text);
    run->glyphs.assign(glyphs, glyphs + count);
    run->used = m_textClock;
    cairo_glyph_free(glyphs);
    return run;
}

namespace {
// Figures on stage, stamps, bubbles and buttons are 100 KB to 1 MB at 1080 x
// 1920; on malloc's heap, the holes they leave when caches replace them stay
// resident (7 MB over a 30-level run). Parts of small figures stay below.
constexpr std::size_t kLargePicture = 64u << 10;  // bytes

cairo_format_t formatOf(bool opaque) {
    return opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
}

std::size_t bytesOf(int width, int height, bool opaque) {
    const int stride = cairo_format_stride_for_width(formatOf(opaque), std::max(width, 1));
    return static_cast<std::size_t>(stride) * static_cast<std::size_t>(std::max(height, 1));
}
}  // namespace

CairoImage::PixelMemory::PixelMemory(std::size_t n) {
    if (n < kLargePicture) {
        return;
    }
    // Zeroed by the system: transparent, as a new image starts.
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
        data = p;
        bytes = n;
    }
}

CairoImage::PixelMemory::~PixelMemory() {
    if (data != nullptr) {
        munmap(data, bytes);
    }
}

SurfacePtr CairoImage::makeSurface(int width, int height, bool opaque, PixelMemory& memory) {
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    if (memory.data == nullptr) {
        return SurfacePtr(cairo_image_surface_create(formatOf(opaque), w, h));
    }
    return SurfacePtr(cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(memory.data), formatOf(opaque), w, h,
        cairo_format_stride_for_width(formatOf(opaque), w)));
}

void CairoImage::PixelMemory::shrink(std::size_t keep) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    keep = (keep + page - 1) / page * page;
    if (data != nullptr && keep > 0 && keep < bytes) {
        munmap(static_cast<unsigned char*>(data) + keep, bytes - keep);
        bytes = keep;
    }
}

CairoImage::CairoImage(int width, int height, bool opaque)
    : m_memory(bytesOf(width, height, opaque)),
      m_surface(makeSurface(width, height, opaque, m_memory)),
      m_context(cairo_create(m_surface.get())),
      m_painter(m_context.get()),
      m_width(std::max(width, 1)),
      m_height(std::max(height, 1)) {}

bool CairoImage::keepPartInPlace(int x, int y, int w, int h) {
    // Pictures on malloc's heap are small: a copy costs little there.
    if (m_memory.data == nullptr) {
        return false;
    }
    cairo_surface_flush(m_surface.get());
    const cairo_format_t format = cairo_image_surface_get_format(m_surface.get());
    const auto oldStride =
        static_cast<std::size_t>(cairo_image_surface_get_stride(m_surface.get()));
    const int stride = cairo_format_stride_for_width(format, w);
    // Everything that points into the old layout goes first; the painter
    // is made again in its place, so references to it stay valid.
    m_pixels.reset();
    m_sampled.reset();
    std::destroy_at(&m_painter);
    m_context.reset();
    m_surface.reset();
    // Row r moves to r * stride, never past where it was: rows in order.
    auto* bytes = static_cast<unsigned char*>(m_memory.data);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    for (int r = 0; r < h; ++r) {
        std::memmove(
            bytes + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride),
            bytes + static_cast<std::size_t>(y + r) * oldStride + static_cast<std::size_t>(x) * 4,
            rowBytes);
    }
    m_memory.shrink(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
    m_surface = SurfacePtr(cairo_image_surface_create_for_data(bytes, format, w, h, stride));
    m_context = ContextPtr(cairo_create(m_surface.get()));
    std::construct_at(&m_painter, m_context.get());
    m_width = w;
    m_height = h;
    return true;
}

pixman_image_t* CairoImage::pixels() {
    cairo_surface_flush(m_surface.get());
    if (m_pixels == nullptr) {
        m_pixels.reset(pixmanOf(m_surface.get()));
    }
    return m_pixels.get();
}

pixman_image_t* CairoImage::sampledPixels() {
    cairo_surface_flush(m_surface.get());
    if (m_sampled == nullptr) {
        m_sampled.reset(pixmanOf(m_surface.get()));
    }
    return m_sampled.get();
}

namespace {
// Shells for images, taken from blocks of many and linked through their
// first bytes when free; single-threaded like the painters. Blocks are kept
// for the process: as many shells as images were ever alive at once.
union Shell {
    Shell* next;
    alignas(CairoImage) unsigned char bytes[sizeof(CairoImage)];
};
Shell* g_freeShells = nullptr;
constexpr std::size_t kShellsPerBlock = 256;
}  // namespace

void* CairoImage::operator new(std::size_t size) {
    if (size != sizeof(CairoImage)) {
        return ::operator new(size);
    }
    if (g_freeShells == nullptr) {
        auto* block = static_cast<Shell*>(::operator new(sizeof(Shell) * kShellsPerBlock));
        for (std::size_t i = 0; i < kShellsPerBlock; ++i) {
            block[i].next = g_freeShells;
            g_freeShells = &block[i];
        }
    }
    Shell* shell = g_freeShells;
    g_freeShells = shell->next;
    return shell;
}

void CairoImage::operator delete(void* p, std::size_t size) {
    if (p == nullptr) {
        return;
    }
    if (size != sizeof(CairoImage)) {
        ::operator delete(p);
        return;
    }
    auto* shell = static_cast<Shell*>(p);
    shell->next = g_freeShells;
    g_freeShells = shell;
}

cairo_surface_t* CairoImage::surface() const {
    cairo_surface_flush(m_surface.get());
    return m_surface.get();
}

void CairoImage::uploadPixels(const engine::Texture& texture) {
    cairo_surface_t* surface = m_surface.get();
    cairo_surface_flush(surface);
    const int w = std::min(texture.width(), m_width);
    const int h = std::min(texture.height(), m_height);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int bpp = texture.bytesPerPixel();
    const std::uint8_t* src = texture.pixels().data();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = src + static_cast<std::size_t>(texture.height() - 1 - y) *
                                           static_cast<std::size_t>(texture.width()) *
                                           static_cast<std::size_t>(bpp);
        auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x, in += bpp) {
            const std::uint32_t a = bpp == 4 ? in[3] : 255u;
            const std::uint32_t r = (in[0] * a + 127u) / 255u;
            const std::uint32_t g = (in[1] * a + 127u) / 255u;
            const std::uint32_t b = (in[2] * a + 127u) / 255u;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
}

void CairoImage::download(engine::Texture& texture) {
    cairo_surface_t* surface = m_surface.get();
    cairo_surface_flush(surface);
    const int w = std::min(texture.width(), m_width);
    const int h = std::min(texture.height(), m_height);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int bpp = texture.bytesPerPixel();
    std::uint8_t* dst = texture.pixels().data();
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = dst + static_cast<std::size_t>(texture.height() - 1 - y) *
                                      static_cast<std::size_t>(texture.width()) *
                                      static_cast<std::size_t>(bpp);
        const auto* in = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x, out += bpp) {
            const std::uint32_t p = in[x];
            const std::uint32_t a = p >> 24;
            if (a == 255u) {
                // Opaque (photographs are): nothing to divide.
                out[0] = static_cast<std::uint8_t>(p >> 16);
                out[1] = static_cast<std::uint8_t>(p >> 8);
                out[2] = static_cast<std::uint8_t>(p);
                if (bpp == 4) {
                    out[3] = 255;
                }
                continue;
            }
            auto unpremultiply = [a](std::uint32_t c) {
                return static_cast<std::uint8_t>(a == 0 ? 0
                                                        : std::min(255u, (c * 255u + a / 2) / a));
            };
            out[0] = unpremultiply((p >> 16) & 0xFFu);
            out[1] = unpremultiply((p >> 8) & 0xFFu);
            out[2] = unpremultiply(p & 0xFFu);
            if (bpp == 4) {
                out[3] = static_cast<std::uint8_t>(a);
            }
        }
    }
}

void CairoImage::tintPixels(double tr, double tg, double tb) {
    if (tr >= 1.0 && tg >= 1.0 && tb >= 1.0) {
        return;
    }
    cairo_surface_t* s = m_surface.get();
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    auto factor = [](double v) {
        return static_cast<std::uint32_t>(engine::clamp01(static_cast<float>(v)) * 256.0f);
    };
    const std::uint32_t r = factor(tr);
    const std::uint32_t g = factor(tg);
    const std::uint32_t b = factor(tb);
    for (int y = 0; y < m_height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < m_width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t pr = (((p >> 16) & 0xFFu) * r) >> 8;
            const std::uint32_t pg = (((p >> 8) & 0xFFu) * g) >> 8;
            const std::uint32_t pb = ((p & 0xFFu) * b) >> 8;
            row[x] = (p & 0xFF000000u) | (pr << 16) | (pg << 8) | pb;
        }
    }
    cairo_surface_mark_dirty(s);
}

}  // namespace platform
