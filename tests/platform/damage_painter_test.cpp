// The damage painter on cairo: small frames drawn through it, each compared
// with the same frame drawn straight onto a screen of its own.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw/damage.h"
#include "platform/cairo_painter.h"

namespace platform {
namespace {

constexpr int kSize = 200;

// The largest difference of a channel between two images of the same size.
int largestDifference(const CairoImage& a, const CairoImage& b) {
    cairo_surface_t* sa = a.surface();
    cairo_surface_t* sb = b.surface();
    const int stride = cairo_image_surface_get_stride(sa);
    const unsigned char* pa = cairo_image_surface_get_data(sa);
    const unsigned char* pb = cairo_image_surface_get_data(sb);
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width() * 4; ++x) {
            most = std::max(most, std::abs(pa[y * stride + x] - pb[y * stride + x]));
        }
    }
    return most;
}

void clear(draw::Painter& p) {
    p.save();
    p.setOperator(draw::Operator::Source);
    p.setColor(1, 1, 1, 1);
    p.paint();
    p.restore();
}

void box(draw::Painter& p, double x, double y, double r, double g, double b) {
    p.rectangle(x, y, 40, 40);
    p.setColor(r, g, b, 1);
    p.fill();
}

// A scene: what frame n draws, with a picture of its own it may change.
struct Scene {
    const char* name;
    std::function<void(draw::Painter&, draw::Image& picture, int frame)> draw;
    // The share of the screen frame 1 redraws, at most.
    double mostDamage;
};

const Scene kScenes[] = {
    {"a box that moves clears where it was",
     [](draw::Painter& p, draw::Image&, int frame) {
         clear(p);
         box(p, 100, 100, 0, 0, 1);
         box(p, 10 + 50 * frame, 10, 1, 0, 0);
     },
     0.2},
    {"a picture that changes under the same pointer is drawn again",
     [](draw::Painter& p, draw::Image& picture, int frame) {
         if (frame == 1) {
             draw::Painter& in = picture.painter();
             in.setColor(0, 0.8, 0, 1);
             in.paint();
         }
         clear(p);
         box(p, 100, 100, 0, 0, 1);
         p.drawImageAt(picture, 20, 20);
     },
     0.2},
    {"two boxes that swap their order over each other",
     [](draw::Painter& p, draw::Image&, int frame) {
         clear(p);
         if (frame == 0) {
             box(p, 20, 20, 1, 0, 0);
             box(p, 40, 40, 0, 0, 1);
         } else {
             box(p, 40, 40, 0, 0, 1);
             box(p, 20, 20, 1, 0, 0);
         }
     },
     0.2},
    {"a gradient set by a still drawing and used by a moving one",
     [](draw::Painter& p, draw::Image&, int frame) {
         clear(p);
         p.save();
         p.translate(30, 0);
         draw::Gradient g = draw::Gradient::linear(0, 0, 200, 0);
         g.addStop(0, 1, 0, 0);
         g.addStop(1, 0, 0, 1);
         p.setGradient(g);
         p.restore();
         p.rectangle(10, 10, 40, 40);
         p.fill();  // still
         p.rectangle(10 + 60 * frame, 120, 40, 40);
         p.fill();  // moving, with the source the still one set
     },
     0.3},
    {"a clip kept from a still drawing narrows a moving one",
     [](draw::Painter& p, draw::Image&, int frame) {
         clear(p);
         p.save();
         p.arc(100, 100, 60, 0, 6.283185307179586);
         p.clipPreserve();
         p.setColor(0.9, 0.9, 0.2, 1);
         p.fill();
         box(p, 50 + 20 * frame, 80, 0.2, 0.2, 0.8);
         p.restore();
     },
     0.3},
    {"text that changes",
     [](draw::Painter& p, draw::Image&, int frame) {
         clear(p);
         p.setFont(draw::Font{"DejaVu Sans", 24, true, false});
         p.setColor(0, 0, 0, 1);
         p.fillText(frame == 0 ? "12" : "13", 20, 60);
         box(p, 120, 120, 0, 0.5, 0);
     },
     0.3},
    {"a still band drawn after a moving box closes its transform",
     [](draw::Painter& p, draw::Image&, int frame) {
         clear(p);
         p.save();
         p.translate(40 * frame, 0);
         box(p, 10, 10, 1, 0, 0);
         p.restore();
         p.rectangle(0, 120, kSize, 80);
         p.setColor(0.2, 0.6, 0.2, 1);
         p.fill();
     },
     0.2},
    {"a box drawn after a restore back into a moving transform",
     [](draw::Painter& p, draw::Image&, int frame) {
         clear(p);
         p.save();
         p.translate(40 * frame, 0);
         p.save();
         p.translate(5, 5);
         box(p, 10, 10, 1, 0, 0);
         p.restore();
         box(p, 10, 100, 0, 0, 1);
         p.restore();
     },
     0.4},
    {"nothing changes",
     [](draw::Painter& p, draw::Image&, int) {
         clear(p);
         box(p, 20, 20, 1, 0, 0);
         p.pushGroup();
         box(p, 50, 50, 0, 1, 0);
         p.popGroup(0.5);
     },
     0.0},
};

// Plays `frames` frames of `drawFrame` through a damage painter and drawn
// whole side by side, each compared; gives how many chunks each frame took
// from the snapshot.
template <typename DrawFrame>
std::vector<std::size_t> playBothWays(int frames, DrawFrame drawFrame) {
    CairoImage damaged(kSize, kSize, false);
    CairoImage whole(kSize, kSize, false);
    draw::DamagePainter pen;
    std::vector<std::size_t> fromSnapshot;
    for (int frame = 0; frame < frames; ++frame) {
        pen.begin(damaged);
        drawFrame(pen, frame);
        pen.finish();
        drawFrame(whole.painter(), frame);
        EXPECT_LE(largestDifference(damaged, whole), 2) << "frame " << frame;
        fromSnapshot.push_back(pen.stats().fromSnapshot);
    }
    return fromSnapshot;
}

TEST(DamagePainter, FramesDrawnInPartAreTheFramesDrawnWhole) {
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        CairoImage damaged(kSize, kSize, false);
        CairoImage whole(kSize, kSize, false);
        CairoImage picture(30, 30, false);
        picture.painter().setColor(1, 0.5, 0, 1);
        picture.painter().paint();
        draw::DamagePainter pen;
        for (int frame = 0; frame < 3; ++frame) {
            pen.begin(damaged);
            scene.draw(pen, picture, frame);
            pen.finish();
            whole.painter().save();
            scene.draw(whole.painter(), picture, frame);
            whole.painter().restore();
            EXPECT_LE(largestDifference(damaged, whole), 2) << "frame " << frame;
            if (frame == 1) {
                double share = 0;
                for (const draw::PixelRect& r : pen.damage()) {
                    share += static_cast<double>(r.w) * r.h / (kSize * kSize);
                }
                EXPECT_LE(share, scene.mostDamage);
                if (scene.mostDamage > 0) {
                    EXPECT_FALSE(pen.damage().empty());
                }
            }
        }
        EXPECT_EQ(pen.stats().staleImages, 0u);
    }
}

// Small changes apart on a large screen: paper spread over a still picture
// stays a small pass a piece, and two bars crossing are cut into passes
// beside each other, not one rectangle over them (which, past half the
// screen, drew every frame whole); the frames are those drawn whole.
TEST(DamagePainter, ChangesApartStayPassesOfTheirOwn) {
    constexpr int kScreen = 1400;
    auto backdrop = [](draw::Painter& p) {
        clear(p);
        p.rectangle(0, 0, kScreen, kScreen);
        p.setColor(0.3, 0.1, 0.4, 1);
        p.fill();
    };
    struct Case {
        const char* name;
        std::function<void(draw::Painter&, int frame)> draw;
        std::size_t rects;  // 0: any number
        double mostShare;
    };
    const Case cases[] = {
        {"paper spread over a still picture",
         [&](draw::Painter& p, int frame) {
             backdrop(p);
             for (int k = 0; k < 9; ++k) {
                 // Staggered, so that no few rectangles cover them tightly.
                 const double x = 100 + 450 * (k % 3) + 150 * (k / 3) + 3.3 * frame;
                 const double y = 100 + 450 * (k / 3) + 150 * (k % 3) + 2.1 * frame;
                 const double xy[] = {x, y, x + 12, y + 3, x + 9, y + 14, x - 2, y + 10};
                 p.setColor(0.2 + 0.05 * k, 0.8, 0.3, 0.9);
                 if (!p.fillConvex(xy)) {
                     ADD_FAILURE() << "the screen's painter fills convex shapes";
                 }
             }
         },
         9, 0.01},
        {"two bars crossing",
         [&](draw::Painter& p, int frame) {
             backdrop(p);
             p.rectangle(300 + 2 * frame, 100, 40, 1000);
             p.setColor(0.9, 0.6, 0.1, 1);
             p.fill();
             p.rectangle(100, 300 + 2 * frame, 1000, 40);
             p.setColor(0.1, 0.6, 0.9, 0.8);
             p.fill();
         },
         0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CairoImage damaged(kScreen, kScreen, false);
        CairoImage whole(kScreen, kScreen, false);
        draw::DamagePainter pen;
        for (int frame = 0; frame < 3; ++frame) {
            pen.begin(damaged);
            c.draw(pen, frame);
            pen.finish();
            c.draw(whole.painter(), frame);
            EXPECT_LE(largestDifference(damaged, whole), 2) << "frame " << frame;
            if (frame > 0) {
                double share = 0;
                for (const draw::PixelRect& r : pen.damage()) {
                    share += static_cast<double>(r.w) * r.h / (kScreen * kScreen);
                }
                if (c.rects > 0) {
                    EXPECT_EQ(pen.damage().size(), c.rects) << "frame " << frame;
                }
                EXPECT_GT(share, 0.0) << "frame " << frame;
                EXPECT_LT(share, c.mostShare) << "frame " << frame;
            }
        }
    }
}

// A fade: a veil changing over a still picture is drawn from the snapshot of
// the picture, which goes once the fade is over.
TEST(DamagePainter, AFadeDrawsThePictureUnderItsVeilFromASnapshot) {
    auto drawFrame = [](draw::Painter& p, int frame) {
        clear(p);
        for (int i = 0; i < 4; ++i) {
            box(p, 10 + 45 * i, 60, 0.2 * i, 0.5, 0.8);
        }
        if (frame < 6) {
            p.rectangle(0, 0, kSize, kSize);
            p.setColor(0, 0, 0, 0.15 * frame);
            p.fill();
        }
    };
    const std::vector<std::size_t> fromSnapshot = playBothWays(10, drawFrame);
    // The second frame of the fade takes the snapshot, the third on use it.
    EXPECT_EQ(fromSnapshot[1], 0u);
    EXPECT_EQ(fromSnapshot[3], 5u);
    EXPECT_EQ(fromSnapshot[5], 5u);
    EXPECT_EQ(fromSnapshot[9], 0u);
}

// A snapshot let go keeps its pixels for the next one: a second fade, over
// another picture, is drawn from a snapshot of that picture.
TEST(DamagePainter, ASecondFadeTakesItsOwnSnapshot) {
    auto drawFrame = [](draw::Painter& p, int frame) {
        clear(p);
        const bool second = frame >= 10;
        for (int i = 0; i < 4; ++i) {
            box(p, 10 + 45 * i, second ? 120 : 60, second ? 0.9 : 0.2 * i, 0.5, 0.8);
        }
        const int step = frame % 10;
        if (step < 6) {
            p.rectangle(0, 0, kSize, kSize);
            p.setColor(0, 0, 0, 0.15 * step);
            p.fill();
        }
    };
    const std::vector<std::size_t> fromSnapshot = playBothWays(20, drawFrame);
    EXPECT_EQ(fromSnapshot[9], 0u);
    EXPECT_EQ(fromSnapshot[13], 5u);
    EXPECT_EQ(fromSnapshot[19], 0u);
}

// A fade over a picture that still moves a little (a figure blinking under
// the veil) keeps its snapshot: the change is drawn into it, not the whole
// picture again.
TEST(DamagePainter, AFadeKeepsItsSnapshotWhileSomethingSmallChangesUnderTheVeil) {
    auto drawFrame = [](draw::Painter& p, int frame) {
        clear(p);
        for (int i = 0; i < 4; ++i) {
            // The third box blinks every other frame from the fourth on.
            const double blink = i == 2 && frame >= 4 && frame % 2 == 0 ? 0.5 : 0.0;
            box(p, 10 + 45 * i, 60, 0.2 * i + blink, 0.5, 0.8);
        }
        p.rectangle(0, 0, kSize, kSize);
        p.setColor(0, 0, 0, 0.08 * frame);
        p.fill();
    };
    const std::vector<std::size_t> fromSnapshot = playBothWays(10, drawFrame);
    for (std::size_t frame = 3; frame < fromSnapshot.size(); ++frame) {
        EXPECT_EQ(fromSnapshot[frame], 5u) << "frame " << frame;
    }
}

// The office under a swipe: a word drawn early in the list moves every frame
// (and crosses a still label drawn after it), a label changes once, and the
// card thrown over the desk damages more than half the screen. The snapshot
// holds the still chunks apart from the word, the desk with them, and keeps
// them when the label changes.
TEST(DamagePainter, ASnapshotHoldsTheStillChunksAMovingOneFloatsOver) {
    // Each in a state of its own, as the renderer draws them: a colour
    // left behind would be part of the next one's start.
    auto rect = [](draw::Painter& p, double x, double y, double w, double h, double r, double g,
                   double b) {
        p.save();
        p.rectangle(x, y, w, h);
        p.setColor(r, g, b, 1);
        p.fill();
        p.restore();
    };
    auto drawFrame = [&](draw::Painter& p, int frame) {
        clear(p);
        rect(p, 0, 0, kSize, 110, 0.3, 0.4, 0.6);                       // the wall
        rect(p, 10 + 12 * frame, 80, 30, 20, 0.2, 0.8, 0.3);            // the word
        rect(p, 90, 95, 60, 14, frame < 7 ? 0.9 : 0.1, 0.9, 0.9);       // a label
        rect(p, 0, 120, kSize, 80, 0.7, 0.5, 0.3);                      // the desk
        rect(p, 20 + 15 * (frame % 4), 60, 150, 140, 0.95, 0.95, 0.9);  // the card
    };
    const std::vector<std::size_t> fromSnapshot = playBothWays(12, drawFrame);
    for (std::size_t frame = 3; frame < fromSnapshot.size(); ++frame) {
        // The clear, the wall and the desk at least; the label too while
        // the word is clear of it and it has settled.
        EXPECT_GE(fromSnapshot[frame], 3u) << "frame " << frame;
    }
    EXPECT_EQ(fromSnapshot[3], 4u);
}

// A fade laid on as a veil: the picture under it is kept apart, so a frame
// redraws only what changed under the veil, and the screen is that picture
// with the veil over it, the frame a fill of the veil ends drawn whole. The
// veil lifting, or a drawing after it, gives the frames drawn whole too.
TEST(DamagePainter, AVeilIsLaidOverThePictureKeptUnderIt) {
    struct Frame {
        double veil;  // its alpha, 0: none
        bool blink;   // a box under it changes colour
        bool over;    // a box is drawn after it
        // The share of the screen the frame gives as changed: all, none, or
        // the box's (kBox).
        double damage;
    };
    constexpr double kBox = -1;
    const Frame frames[] = {
        {0.0, false, false, 1.0}, {0.3, false, false, 1.0}, {0.0, false, false, 1.0},
        {0.0, false, false, 0.0}, {0.0, false, false, 0.0}, {0.0, false, false, 0.0},
        {0.0, false, false, 0.0}, {0.0, false, false, 0.0}, {0.0, false, false, 0.0},
        {0.0, false, false, 0.0}, {0.0, false, false, 0.0}, {0.2, false, false, 1.0},
        {0.4, false, false, 1.0}, {0.4, true, false, kBox}, {0.4, false, false, 0.0},
        {0.6, true, false, 1.0},  {0.6, false, true, 1.0},  {0.6, false, false, 1.0},
        {0.0, false, false, 1.0}, {0.0, true, false, kBox},
    };
    CairoImage damaged(kSize, kSize, false);
    CairoImage whole(kSize, kSize, false);
    draw::DamagePainter pen;
    bool blinked = false;
    for (std::size_t n = 0; n < std::size(frames); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const Frame& f = frames[n];
        blinked = blinked != f.blink;
        auto drawFrame = [&](draw::Painter& p, bool asVeil) {
            clear(p);
            for (int i = 0; i < 4; ++i) {
                box(p, 10 + 45 * i, 60, i == 2 && blinked ? 0.9 : 0.2 * i, 0.5, 0.8);
            }
            if (f.veil > 0 && asVeil) {
                static_cast<draw::DamagePainter&>(p).veil(0.1, 0, 0.2, f.veil);
            } else if (f.veil > 0) {
                p.save();
                p.rectangle(0, 0, kSize, kSize);
                p.setColor(0.1, 0, 0.2, f.veil);
                p.fill();
                p.restore();
            }
            if (f.over) {
                box(p, 100, 140, 1, 1, 0);
            }
        };
        pen.begin(damaged);
        drawFrame(pen, true);
        pen.finish();
        drawFrame(whole.painter(), false);
        EXPECT_EQ(largestDifference(damaged, whole), 0);
        double share = 0;
        for (const draw::PixelRect& r : pen.damage()) {
            share += static_cast<double>(r.w) * r.h / (kSize * kSize);
        }
        // Veil after veil over a still picture: only the veil's copy.
        if (n > 11 && f.veil > 0 && !f.blink && !f.over && frames[n - 1].veil > 0 &&
            !frames[n - 1].over) {
            EXPECT_EQ(pen.stats().redrawn, 0.0);
        }
        if (f.damage == kBox) {
            EXPECT_GT(share, 0.0);
            EXPECT_LT(share, 0.1);
        } else {
            EXPECT_NEAR(share, f.damage, 1e-9);
        }
    }
}

// Under a camera that moves, only the clear stays the same from frame to
// frame: copying it from a snapshot would cost more than clearing again.
TEST(DamagePainter, AStartOfOneDrawingTakesNoSnapshot) {
    CairoImage damaged(kSize, kSize, false);
    draw::DamagePainter pen;
    for (int frame = 0; frame < 6; ++frame) {
        pen.begin(damaged);
        clear(pen);
        pen.rectangle(0, frame, kSize, kSize);
        pen.setColor(0.2, 0.3, 0.8, 1);
        pen.fill();
        pen.finish();
        EXPECT_EQ(pen.stats().fromSnapshot, 0u) << "frame " << frame;
    }
}

}  // namespace
}  // namespace platform
