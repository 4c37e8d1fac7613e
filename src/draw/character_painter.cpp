#include "draw/character_painter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "draw/crowd_painter.h"
#include "draw/draw_util.h"
#include "engine/scene_object.h"
#include "shaders/character_shader.h"

namespace draw {

using detail::circle;
using detail::ellipse;
using detail::mix;
using detail::setColor;
using detail::shade;
using detail::stroke;
using engine::Color;
using engine::PropertyId;
using engine::propertyId;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr Color kInk{0.15f, 0.10f, 0.10f, 1.0f};
constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};

namespace shader = character_shader;

constexpr PropertyId kStyle = propertyId("_Style");

// A value from the renderer's block, else its material, else the fallback.
Color colorOf(const engine::Renderer& r, PropertyId id, Color fallback) {
    const engine::PropertyTable& block = r.propertyBlock().table();
    if (block.find(id) != nullptr) {
        return block.getColor(id);
    }
    if (r.sharedMaterial && r.sharedMaterial->properties().find(id) != nullptr) {
        return r.sharedMaterial->properties().getColor(id);
    }
    return fallback;
}

engine::Vec4 vectorOf(const engine::Renderer& r, PropertyId id) {
    const engine::PropertyTable& block = r.propertyBlock().table();
    if (block.find(id) != nullptr) {
        return block.getVector(id);
    }
    if (r.sharedMaterial) {
        return r.sharedMaterial->properties().getVector(id);
    }
    return engine::Vec4(0.0f);
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

void fillOutline(Painter& pen, Color fill, Color outline, double width) {
    setColor(pen, fill);
    pen.fillPreserve();
    stroke(pen, outline, width);
}

// ---- figure layout, in a 100 x 200 box with y down ----

struct Arm {
    double elbowX, elbowY, handX, handY;
};

struct PoseShape {
    Arm left;   // the figure's right arm, on the viewer's left
    Arm right;  //
    double headDrop = 0;
    double headTilt = 0;  // radians
};

PoseShape poseShape(Pose pose) {
    switch (pose) {
        case Pose::Joy:
            return {{10, 96, 8, 70}, {90, 96, 92, 70}, -2, 0};
        case Pose::Sad:
            return {{24, 150, 42, 168}, {76, 150, 58, 168}, 7, -0.12};
        case Pose::Scared:
            return {{8, 128, 26, 88}, {92, 128, 74, 88}, 3, 0};
        case Pose::Anger:
            return {{4, 142, 26, 160}, {96, 142, 74, 160}, 2, 0};
        case Pose::Neutral:
            break;
    }
    return {{16, 145, 15, 172}, {84, 145, 85, 172}, 0, 0};
}

Color clothesOf(const CharacterLook& look) {
    if (look.clothes.a > 0.0f) {
        return look.clothes;
    }
    return look.male ? Color{0.24f, 0.45f, 0.78f, 1.0f} : Color{0.72f, 0.30f, 0.56f, 1.0f};
}

void drawLegs(Painter& pen, const CharacterLook& look) {
    if (look.male) {
        const Color trousers{0.20f, 0.22f, 0.30f, 1.0f};
        for (double x : {30.0, 52.0}) {
            pen.rectangle(x, 166, 18, 28);
            fillOutline(pen, trousers, kInk, 1.5);
        }
    } else {
        for (double x : {37.0, 54.0}) {
            pen.rectangle(x, 180, 9, 15);
            fillOutline(pen, look.skin, shade(look.skin, 0.7f), 1.2);
        }
    }
    for (double x : {28.0, 52.0}) {
        ellipse(pen, x + 10, 195, 11, 4);
        setColor(pen, Color{0.12f, 0.10f, 0.10f, 1.0f});
        pen.fill();
    }
}

void drawTorso(Painter& pen, const CharacterLook& look) {
    const Color cloth = clothesOf(look);
    if (look.male) {
        pen.moveTo(30, 110);
        pen.curveTo(20, 110, 18, 118, 18, 126);
        pen.lineTo(24, 172);
        pen.lineTo(76, 172);
        pen.lineTo(82, 126);
        pen.curveTo(82, 118, 80, 110, 70, 110);
        pen.closePath();
        fillOutline(pen, cloth, kInk, 2);
        // Collar: a white V reads as a shirt at any size.
        pen.moveTo(40, 110);
        pen.lineTo(50, 124);
        pen.lineTo(60, 110);
        pen.closePath();
        fillOutline(pen, kWhite, kInk, 1.2);
    } else {
        pen.moveTo(34, 112);
        pen.curveTo(26, 112, 24, 118, 25, 124);
        pen.lineTo(34, 148);
        pen.lineTo(14, 186);
        pen.lineTo(86, 186);
        pen.lineTo(66, 148);
        pen.lineTo(75, 124);
        pen.curveTo(76, 118, 74, 112, 66, 112);
        pen.closePath();
        fillOutline(pen, cloth, kInk, 2);
        pen.moveTo(34, 148);
        pen.lineTo(66, 148);
        stroke(pen, shade(cloth, 0.7f), 3);
    }
}

void drawArm(Painter& pen, const CharacterLook& look, double sx, const Arm& a, Pose pose) {
    const Color cloth = clothesOf(look);
    pen.moveTo(sx, 120);
    pen.lineTo(a.elbowX, a.elbowY);
    pen.lineTo(a.handX, a.handY);
    stroke(pen, kInk, 13);
    pen.moveTo(sx, 120);
    pen.lineTo(a.elbowX, a.elbowY);
    pen.lineTo(a.handX, a.handY);
    stroke(pen, look.male ? cloth : look.skin, 10);
    const double r = pose == Pose::Anger ? 8.0 : 6.5;  // fists
    circle(pen, a.handX, a.handY, r);
    fillOutline(pen, look.skin, shade(look.skin, 0.6f), 1.5);
}

void drawBackHair(Painter& pen, const CharacterLook& look) {
    if (look.hairStyle != 2) {
        return;
    }
    pen.moveTo(18, 60);
    pen.curveTo(14, 90, 16, 112, 24, 122);
    pen.lineTo(76, 122);
    pen.curveTo(84, 112, 86, 90, 82, 60);
    pen.closePath();
    fillOutline(pen, look.hair, shade(look.hair, 0.6f), 1.5);
}

void drawHead(Painter& pen, const CharacterLook& look) {
    for (double x : {22.0, 78.0}) {
        circle(pen, x, 66, 6);
        fillOutline(pen, look.skin, shade(look.skin, 0.7f), 1.5);
    }
    if (look.male) {
        // A squarer jaw.
        pen.moveTo(21, 58);
        pen.curveTo(21, 22, 79, 22, 79, 58);
        pen.curveTo(79, 82, 70, 96, 50, 96);
        pen.curveTo(30, 96, 21, 82, 21, 58);
        pen.closePath();
    } else {
        ellipse(pen, 50, 62, 27, 33);
    }
    fillOutline(pen, look.skin, shade(look.skin, 0.65f), 2);
}

void drawEye(Painter& pen, const CharacterLook& look, double cx, double cy, bool viewerLeft) {
    const double gx = std::clamp(look.gaze.x, -1.0f, 1.0f) * 3.0;
    const double gy = -std::clamp(look.gaze.y, -1.0f, 1.0f) * 3.0;
    const double outer = viewerLeft ? -1.0 : 1.0;
    if (look.blink) {
        const double half = look.eyeShape == 4 ? 9 : look.eyeShape == 0 ? 5 : 7.5;
        pen.moveTo(cx - half, cy);
        pen.curveTo(cx - half / 2, cy + 4, cx + half / 2, cy + 4, cx + half, cy);
        stroke(pen, kInk, 2.5);
        if (!look.male) {
            pen.moveTo(cx + outer * half, cy);
            pen.lineTo(cx + outer * (half + 3), cy + 2);
            stroke(pen, kInk, 1.8);
        }
        return;
    }
    auto irisAndPupil = [&](double x, double y, double ri, double rp) {
        circle(pen, x, y, ri);
        fillOutline(pen, look.iris, shade(look.iris, 0.5f), 1);
        circle(pen, x, y, rp);
        setColor(pen, kInk);
        pen.fill();
        circle(pen, x - ri * 0.35, y - ri * 0.4, ri * 0.3);
        setColor(pen, kWhite, 0.9f);
        pen.fill();
    };
    switch (look.eyeShape) {
        case 0:  // small dots with a coloured ring
            irisAndPupil(cx + gx * 0.6, cy + gy * 0.6, 4.5, 2.4);
            break;
        case 1:  // round
            circle(pen, cx, cy, 7);
            fillOutline(pen, kWhite, kInk, 1.5);
            irisAndPupil(cx + gx, cy + gy, 4.2, 2.0);
            break;
        case 2:  // almond
            pen.save();
            pen.moveTo(cx - 9, cy);
            pen.curveTo(cx - 4, cy - 8, cx + 4, cy - 8, cx + 9, cy);
            pen.curveTo(cx + 4, cy + 6, cx - 4, cy + 6, cx - 9, cy);
            pen.closePath();
            setColor(pen, kWhite);
            pen.fillPreserve();
            pen.clipPreserve();
            irisAndPupil(cx + gx, cy + gy, 4.0, 2.0);
            pen.restore();
            pen.moveTo(cx - 9, cy);
            pen.curveTo(cx - 4, cy - 8, cx + 4, cy - 8, cx + 9, cy);
            pen.curveTo(cx + 4, cy + 6, cx - 4, cy + 6, cx - 9, cy);
            stroke(pen, kInk, 1.5);
            break;
        case 3:  // sleepy: the upper lid covers half
            pen.save();
            pen.newPath();
            pen.arc(cx, cy, 7, 0, kPi);
            pen.closePath();
            setColor(pen, kWhite);
            pen.fillPreserve();
            pen.clip();
            irisAndPupil(cx + gx, cy + 2 + gy * 0.5, 4.2, 2.0);
            pen.restore();
            pen.moveTo(cx - 8.5, cy);
            pen.lineTo(cx + 8.5, cy);
            stroke(pen, kInk, 3);
            pen.arc(cx, cy, 7, 0, kPi);
            stroke(pen, kInk, 1.2);
            break;
        default:  // big and shiny
            ellipse(pen, cx, cy - 1, 8, 10);
            fillOutline(pen, kWhite, kInk, 1.5);
            irisAndPupil(cx + gx, cy + gy, 6.0, 3.0);
            circle(pen, cx + 2.5 + gx, cy + 3 + gy, 1.3);
            setColor(pen, kWhite);
            pen.fill();
            break;
    }
    if (!look.male && look.eyeShape != 0) {
        const double top = look.eyeShape == 4 ? cy - 10 : cy - 6;
        for (int i = 0; i < 3; ++i) {
            const double bx = cx + outer * (3.0 + i * 2.5);
            pen.moveTo(bx, top + i * 1.5);
            pen.lineTo(bx + outer * 2.5, top - 3 + i * 1.5);
            stroke(pen, kInk, 1.6);
        }
    }
}

void drawBrow(Painter& pen, const CharacterLook& look, double cx, double cy, bool viewerLeft) {
    // The inner end is the one nearer the middle of the face.
    const double innerX = viewerLeft ? cx + 8 : cx - 8;
    const double outerX = viewerLeft ? cx - 8 : cx + 8;
    double innerY = cy;
    double outerY = cy;
    double arch = 0;
    switch (look.eyebrowExpression) {
        case 1:  // angry: inner ends pulled down into a V
            innerY += 6;
            outerY -= 2;
            break;
        case 2:  // sad: inner ends raised
            innerY -= 5;
            outerY += 3;
            break;
        case 3:  // surprised: high and arched
            innerY -= 7;
            outerY -= 6;
            arch = 4;
            break;
        default:
            break;
    }
    const double midX = (innerX + outerX) / 2;
    const double midY = (innerY + outerY) / 2 - arch;
    switch (look.eyebrowType) {
        case 0:  // thin
            pen.moveTo(outerX, outerY);
            pen.curveTo(midX, midY - 1, midX, midY - 1, innerX, innerY);
            stroke(pen, look.brows, 2.2);
            break;
        case 1:  // thick straight bar
            pen.moveTo(outerX, outerY);
            pen.lineTo(innerX, innerY);
            setColor(pen, look.brows);
            pen.setLineWidth(5.5);
            pen.setLineCap(LineCap::Butt);
            pen.stroke();
            break;
        case 2:  // high arch
            pen.moveTo(outerX, outerY + 1);
            pen.curveTo(midX, midY - 7, midX, midY - 7, innerX, innerY);
            stroke(pen, look.brows, 3.2);
            break;
        case 3:  // bushy: a tapered tuft
            pen.moveTo(outerX, outerY + 1);
            pen.curveTo(midX, midY - 5, midX, midY - 5, innerX, innerY - 3.5);
            pen.lineTo(innerX, innerY + 3.5);
            pen.curveTo(midX, midY + 3, midX, midY + 3, outerX, outerY + 1);
            pen.closePath();
            setColor(pen, look.brows);
            pen.fill();
            for (int i = 0; i < 3; ++i) {
                const double t = 0.25 + 0.25 * i;
                const double x = outerX + (innerX - outerX) * t;
                const double y = outerY + (innerY - outerY) * t - 3;
                pen.moveTo(x, y);
                pen.lineTo(x + (viewerLeft ? 2 : -2), y - 3);
                stroke(pen, look.brows, 1.5);
            }
            break;
        default:  // short stubs near the middle
            pen.moveTo(innerX + (outerX - innerX) * 0.55, innerY + (outerY - innerY) * 0.55);
            pen.lineTo(innerX, innerY);
            stroke(pen, look.brows, 4.5);
            break;
    }
}

void drawNose(Painter& pen, const CharacterLook& look) {
    const Color line = shade(look.skin, 0.6f);
    switch (look.noseStyle) {
        case 0:  // button
            circle(pen, 50, 74, 3.5);
            fillOutline(pen, look.nose, line, 1.3);
            break;
        case 1:  // pointed
            pen.moveTo(50, 65);
            pen.lineTo(56, 78);
            pen.lineTo(44, 78);
            pen.closePath();
            fillOutline(pen, look.nose, line, 1.3);
            break;
        case 2:  // long
            pen.moveTo(48, 60);
            pen.curveTo(46, 70, 42, 76, 45, 79);
            pen.curveTo(48, 81, 52, 81, 55, 79);
            pen.curveTo(58, 76, 54, 70, 52, 60);
            pen.closePath();
            fillOutline(pen, look.nose, line, 1.3);
            circle(pen, 47.5, 78, 1);
            circle(pen, 52.5, 78, 1);
            setColor(pen, line);
            pen.fill();
            break;
        case 3:  // big and round
            circle(pen, 50, 75, 6.5);
            fillOutline(pen, look.nose, line, 1.5);
            circle(pen, 48, 73, 1.8);
            setColor(pen, kWhite, 0.6f);
            pen.fill();
            break;
        default:
            break;
    }
}

void drawMouth(Painter& pen, const CharacterLook& look) {
    const Color lips = look.male ? kInk : mix(look.skin, Color{0.80f, 0.15f, 0.25f, 1.0f}, 0.75f);
    const Color inside{0.45f, 0.08f, 0.12f, 1.0f};
    const double lineWidth = look.male ? 2.8 : 3.8;
    switch (look.mouth) {
        case 1:  // gritted teeth
            pen.rectangle(40, 82, 20, 9);
            fillOutline(pen, kWhite, kInk, 2);
            pen.moveTo(40, 86.5);
            pen.lineTo(60, 86.5);
            for (double x : {45.0, 50.0, 55.0}) {
                pen.moveTo(x, 82);
                pen.lineTo(x, 91);
            }
            stroke(pen, kInk, 1.0);
            break;
        case 2:  // open O
            ellipse(pen, 50, 88, 5.5, 7.5);
            fillOutline(pen, inside, lips, 2);
            break;
        case 3:  // frown
            pen.moveTo(40, 91);
            pen.curveTo(44, 82, 56, 82, 60, 91);
            stroke(pen, lips, lineWidth);
            break;
        case 4:  // wide open grin
            pen.moveTo(37, 82);
            pen.lineTo(63, 82);
            pen.curveTo(62, 98, 38, 98, 37, 82);
            pen.closePath();
            fillOutline(pen, inside, lips, 2);
            pen.rectangle(40, 82.5, 20, 3.5);
            setColor(pen, kWhite);
            pen.fill();
            ellipse(pen, 50, 92, 6, 2.5);
            setColor(pen, Color{0.95f, 0.45f, 0.50f, 1.0f});
            pen.fill();
            break;
        default:  // neutral
            pen.moveTo(43, 86);
            pen.curveTo(47, 88, 53, 88, 57, 86);
            stroke(pen, lips, lineWidth);
            break;
    }
}

void drawFrontHair(Painter& pen, const CharacterLook& look) {
    const Color edge = shade(look.hair, 0.6f);
    switch (look.hairStyle) {
        case 0:  // short cap
            pen.moveTo(19, 62);
            pen.curveTo(14, 18, 86, 18, 81, 62);
            pen.curveTo(78, 50, 74, 44, 66, 42);
            pen.curveTo(54, 46, 40, 46, 22, 56);
            pen.closePath();
            fillOutline(pen, look.hair, edge, 1.5);
            break;
        case 1:  // spiky
            pen.moveTo(20, 60);
            pen.lineTo(18, 36);
            pen.lineTo(26, 38);
            pen.lineTo(28, 16);
            pen.lineTo(38, 28);
            pen.lineTo(46, 8);
            pen.lineTo(54, 26);
            pen.lineTo(64, 10);
            pen.lineTo(68, 28);
            pen.lineTo(80, 20);
            pen.lineTo(78, 38);
            pen.lineTo(84, 40);
            pen.lineTo(80, 60);
            pen.curveTo(76, 46, 66, 40, 50, 42);
            pen.curveTo(34, 42, 24, 46, 20, 60);
            pen.closePath();
            fillOutline(pen, look.hair, edge, 1.5);
            break;
        case 2:  // long, with a side-swept fringe and curtains
            pen.moveTo(18, 64);
            pen.curveTo(12, 20, 88, 20, 82, 64);
            pen.lineTo(84, 112);
            pen.lineTo(74, 112);
            pen.curveTo(76, 80, 76, 56, 70, 44);
            pen.curveTo(56, 56, 40, 52, 28, 46);
            pen.curveTo(24, 60, 26, 90, 26, 112);
            pen.lineTo(16, 112);
            pen.closePath();
            fillOutline(pen, look.hair, edge, 1.5);
            break;
        default:  // bald: a shine on the scalp
            ellipse(pen, 40, 38, 7, 4);
            setColor(pen, kWhite, 0.45f);
            pen.fill();
            break;
    }
}

void drawMoodMarks(Painter& pen, const CharacterLook& look, Pose pose, double time) {
    switch (pose) {
        case Pose::Sad:  // a tear on each cheek
            for (double x : {37.0, 63.0}) {
                pen.moveTo(x, 68);
                pen.curveTo(x - 4, 76, x - 3, 80, x, 80);
                pen.curveTo(x + 3, 80, x + 4, 76, x, 68);
                fillOutline(pen, Color{0.55f, 0.80f, 1.0f, 1.0f}, Color{0.2f, 0.4f, 0.8f, 1.0f}, 1);
            }
            break;
        case Pose::Scared:  // sweat drops
            for (double x : {80.0, 20.0}) {
                pen.moveTo(x, 38);
                pen.curveTo(x - 4, 46, x - 3, 50, x, 50);
                pen.curveTo(x + 3, 50, x + 4, 46, x, 38);
                fillOutline(pen, Color{0.70f, 0.90f, 1.0f, 1.0f}, Color{0.2f, 0.4f, 0.8f, 1.0f}, 1);
            }
            break;
        case Pose::Anger: {  // a throbbing vein and steam
            const double pulse = 1.0 + 0.15 * std::sin(time * 10.0);
            pen.save();
            pen.translate(72, 38);
            pen.scale(pulse, pulse);
            for (int i = 0; i < 4; ++i) {
                pen.save();
                pen.rotate(i * kPi / 2);
                pen.moveTo(2, -2);
                pen.curveTo(2, -6, 6, -6, 7, -3);
                pen.restore();
            }
            stroke(pen, Color{0.85f, 0.05f, 0.05f, 1.0f}, 2.2);
            pen.restore();
            for (double x : {14.0, 86.0}) {
                pen.moveTo(x, 30);
                pen.curveTo(x - 4, 24, x + 4, 20, x, 12);
                stroke(pen, Color{0.75f, 0.75f, 0.78f, 0.9f}, 3);
            }
            break;
        }
        case Pose::Joy:  // sparkles
            for (int i = 0; i < 2; ++i) {
                const double x = i == 0 ? 12.0 : 88.0;
                const double y = i == 0 ? 40.0 : 30.0;
                const double r = 5.0 + 1.5 * std::sin(time * 8.0 + i * 2.0);
                pen.moveTo(x, y - r);
                pen.lineTo(x + r * 0.3, y - r * 0.3);
                pen.lineTo(x + r, y);
                pen.lineTo(x + r * 0.3, y + r * 0.3);
                pen.lineTo(x, y + r);
                pen.lineTo(x - r * 0.3, y + r * 0.3);
                pen.lineTo(x - r, y);
                pen.lineTo(x - r * 0.3, y - r * 0.3);
                pen.closePath();
                setColor(pen, Color{1.0f, 0.85f, 0.2f, 1.0f});
                pen.fill();
            }
            break;
        case Pose::Neutral:
            break;
    }
    if (look.drunk) {
        for (int i = 0; i < 3; ++i) {
            const double rise = std::fmod(time * 12.0 + i * 7.0, 21.0);
            circle(pen, 64 + i * 6, 30 - rise, 2 + i);
            stroke(pen, Color{0.8f, 0.9f, 1.0f, 0.9f}, 1.2);
        }
    }
}

// The figure in the steps it is drawn in. The steps of the head are drawn
// in the head's own frame (dropped and tilted by the pose).
enum class Step { Body, BackHair, Head, Eyes, Brows, Nose, Mouth, FrontHair, Marks };
constexpr std::array<Step, 9> kSteps = {Step::Body,  Step::BackHair,  Step::Head,
                                        Step::Eyes,  Step::Brows,     Step::Nose,
                                        Step::Mouth, Step::FrontHair, Step::Marks};

void drawStep(Painter& pen, const CharacterLook& look, Pose pose, const PoseShape& shape, Step step,
              double time) {
    switch (step) {
        case Step::Body: {
            ellipse(pen, 50, 196, 38, 5);
            setColor(pen, Color{0, 0, 0, 0.25f});
            pen.fill();
            const double shoulder = look.male ? 22 : 28;
            if (!look.outfit.empty()) {
                const auto arm = [](double sx, const Arm& a) {
                    return ArmLine{sx, 120, a.elbowX, a.elbowY, a.handX, a.handY};
                };
                paintDressedBody(pen, look, arm(shoulder, shape.left),
                                 arm(100 - shoulder, shape.right), pose == Pose::Anger ? 8.0 : 6.5);
                return;
            }
            drawLegs(pen, look);
            drawTorso(pen, look);
            drawArm(pen, look, shoulder, shape.left, pose);
            drawArm(pen, look, 100 - shoulder, shape.right, pose);
            return;
        }
        case Step::BackHair:
            drawBackHair(pen, look);
            return;
        case Step::Head: {
            pen.rectangle(43, 88, 14, 24);
            fillOutline(pen, look.skin, shade(look.skin, 0.7f), 1.2);
            drawHead(pen, look);
            // Blush: a hint always, a flush when drunk or furious.
            const float flush = look.drunk ? 0.85f : pose == Pose::Anger ? 0.6f : 0.35f;
            for (double cx : {32.0, 68.0}) {
                ellipse(pen, cx, 77, look.drunk ? 9 : 7, look.drunk ? 6 : 4.5);
                setColor(pen, look.blush, flush);
                pen.fill();
            }
            if (pose == Pose::Anger) {
                ellipse(pen, 50, 70, 26, 26);
                setColor(pen, Color{0.95f, 0.10f, 0.05f, 0.22f});
                pen.fill();
            } else if (pose == Pose::Scared) {
                ellipse(pen, 50, 44, 26, 14);
                setColor(pen, Color{0.45f, 0.55f, 0.95f, 0.30f});
                pen.fill();
            }
            return;
        }
        case Step::Eyes:
            drawEye(pen, look, 38, 62, true);
            drawEye(pen, look, 62, 62, false);
            return;
        case Step::Brows:
            drawBrow(pen, look, 38, 48, true);
            drawBrow(pen, look, 62, 48, false);
            return;
        case Step::Nose:
            drawNose(pen, look);
            return;
        case Step::Mouth:
            drawMouth(pen, look);
            return;
        case Step::FrontHair:
            drawFrontHair(pen, look);
            paintHeadwear(pen, look);
            return;
        case Step::Marks:
            drawMoodMarks(pen, look, pose, time);
            return;
    }
}

// What a step draws from: the look with every other field at its default,
// so that looks sharing a step share its picture.
CharacterLook stepLook(const CharacterLook& look, Step step) {
    CharacterLook r;
    r.skin = Color{};
    r.blush = Color{};
    r.iris = Color{};
    r.brows = Color{};
    r.nose = Color{};
    r.hair = Color{};
    switch (step) {
        case Step::Body:
            r.male = look.male;
            r.clothes = look.clothes;
            r.skin = look.skin;
            r.outfit = look.outfit;
            break;
        case Step::BackHair:
            if (look.hairStyle == 2) {  // the only style with hair behind the head
                r.hairStyle = look.hairStyle;
                r.hair = look.hair;
            }
            break;
        case Step::Head:
            r.male = look.male;
            r.skin = look.skin;
            r.blush = look.blush;
            r.drunk = look.drunk;
            break;
        case Step::Eyes:
            r.male = look.male;
            r.eyeShape = look.eyeShape;
            r.iris = look.iris;
            r.gaze = look.gaze;
            r.blink = look.blink;
            break;
        case Step::Brows:
            r.eyebrowType = look.eyebrowType;
            r.eyebrowExpression = look.eyebrowExpression;
            r.brows = look.brows;
            break;
        case Step::Nose:
            r.noseStyle = look.noseStyle;
            r.nose = look.nose;
            r.skin = look.skin;
            break;
        case Step::Mouth:
            r.male = look.male;
            r.mouth = look.mouth;
            r.skin = look.skin;
            break;
        case Step::FrontHair:  // and what is worn on the head, over the hair
            r.hairStyle = look.hairStyle;
            r.hair = look.hair;
            for (std::size_t i = 0; i < look.outfit.count; ++i) {
                if (isHeadwear(look.outfit.items[i].shape)) {
                    r.outfit.add(look.outfit.items[i]);
                }
            }
            break;
        case Step::Marks:
            r.drunk = look.drunk;
            break;
    }
    return r;
}

// Where a step draws, in figure units with room for its outlines; the head's
// steps before the pose drops the head.
struct Box {
    double x0, y0, x1, y1;
};
Box stepBox(Step step) {
    switch (step) {
        case Step::BackHair:
            return {6, 46, 94, 132};
        case Step::Head:
            return {6, 14, 94, 120};
        case Step::Eyes:
            return {16, 42, 84, 80};
        case Step::Brows:
            return {18, 26, 82, 64};
        case Step::Nose:
            return {36, 53, 64, 88};
        case Step::Mouth:
            return {28, 72, 72, 104};
        case Step::FrontHair:
            return {8, 2, 92, 118};
        case Step::Body:  // from the raised hands and the fists down to the shadow
            return {-6, 54, 106, 204};
        case Step::Marks:
            break;
    }
    return {-10, -10, 110, 210};
}

void paintFigure(Painter& pen, const CharacterLook& look, double x, double y, double w, double h,
                 double time) {
    if (!(w > 0.0) || !(h > 0.0)) {
        return;
    }
    const Pose pose = poseOf(look);
    const PoseShape shape = poseShape(pose);
    const double s = std::min(w / 100.0, h / 200.0);
    pen.save();
    pen.translate(x + (w - 100.0 * s) / 2, y + h - 200.0 * s);
    pen.scale(s, s);
    drawStep(pen, look, pose, shape, Step::Body, time);

    pen.save();
    double tilt = shape.headTilt;
    if (look.drunk) {
        tilt += 0.12 + 0.06 * std::sin(time * 2.0);
    }
    pen.translate(50, 100 + shape.headDrop);
    pen.rotate(tilt);
    pen.translate(-50, -100);
    for (Step step : kSteps) {
        if (step != Step::Body) {
            drawStep(pen, look, pose, shape, step, time);
        }
    }
    pen.restore();

    pen.restore();
}

}  // namespace

EmotionLook emotionLook(int actingType) {
    switch (actingType) {
        case 0:
            return {3, 2, false};  // sad: frown, sad brows
        case 1:
            return {4, 0, false};  // joy: grin, idle brows
        case 2:
            return {2, 3, false};  // scared: open mouth, surprised brows, eyes open
        case 3:
            return {1, 1, false};  // anger: gritted teeth, angry brows
        default:
            return {};
    }
}

int faceEmotion(const CharacterLook& look) {
    for (int e = 0; e < 4; ++e) {
        const EmotionLook face = emotionLook(e);
        if (look.mouth == face.mouth && look.eyebrowExpression == face.eyebrowExpression) {
            return e;
        }
    }
    return -1;
}

Pose poseOf(const CharacterLook& look) {
    if (look.eyebrowExpression == 1) {
        return Pose::Anger;
    }
    if (look.eyebrowExpression == 3) {
        return Pose::Scared;
    }
    if (look.mouth == 3 || look.eyebrowExpression == 2) {
        return Pose::Sad;
    }
    if (look.mouth == 4) {
        return Pose::Joy;
    }
    return Pose::Neutral;
}

const char* poseName(Pose pose) {
    switch (pose) {
        case Pose::Joy:
            return "joy";
        case Pose::Sad:
            return "sad";
        case Pose::Scared:
            return "scared";
        case Pose::Anger:
            return "anger";
        case Pose::Neutral:
            break;
    }
    return "neutral";
}

CharacterPart characterPart(const engine::Renderer& r) {
    if (r.shape != engine::MeshShape::Character) {
        return CharacterPart::None;
    }
    const std::string_view shader =
        r.sharedMaterial ? std::string_view(r.sharedMaterial->shaderName()) : std::string_view();
    const std::string_view name = r.object().name();
    if (endsWith(shader, "Nose") || startsWithNoCase(name, "nose")) {
        return CharacterPart::Nose;
    }
    if (endsWith(shader, "Hair") || startsWithNoCase(name, "hair")) {
        return CharacterPart::Hair;
    }
    if (shader == "Clothes") {
        return CharacterPart::Garment;
    }
    return CharacterPart::Body;
}

int partStyle(const engine::Renderer& r) {
    const engine::PropertyTable& block = r.propertyBlock().table();
    if (block.find(kStyle) != nullptr) {
        return static_cast<int>(std::lround(block.getFloat(kStyle)));
    }
    if (r.sharedMaterial && r.sharedMaterial->properties().find(kStyle) != nullptr) {
        return static_cast<int>(std::lround(r.sharedMaterial->properties().getFloat(kStyle)));
    }
    const std::string_view name = r.object().name();
    std::size_t i = name.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1])) != 0) {
        --i;
    }
    int style = 0;
    for (std::size_t k = i; k < name.size() && k < i + 4; ++k) {
        style = style * 10 + (name[k] - '0');
    }
    return style;
}

bool CharacterPainter::shownWithin(const engine::Renderer& r, const engine::SceneObject& off) {
    if (!r.enabled()) {
        return false;
    }
    for (const engine::SceneObject* o = &r.object(); o != nullptr; o = o->parent()) {
        if (o == &off) {
            return true;
        }
        if (!o->activeSelf()) {
            return false;
        }
    }
    return false;
}

void CharacterPainter::readPart(const engine::SceneObject& root, CharacterLook& look,
                                bool& foundNose, bool& foundHair, bool garments,
                                const engine::SceneObject* off) {
    m_scratch.clear();
    root.getComponentsInChildren<engine::Renderer>(m_scratch, off != nullptr);
    for (engine::Renderer* r : m_scratch) {
        if (off != nullptr ? !shownWithin(*r, *off) : !r->visible()) {
            continue;
        }
        const CharacterPart part = characterPart(*r);
        if (part == CharacterPart::Nose && !foundNose) {
            foundNose = true;
            look.noseStyle = std::clamp(partStyle(*r), 0, 3);
            look.nose = colorOf(*r, shader::kMainColor, look.skin);
        } else if (part == CharacterPart::Hair && !foundHair) {
            foundHair = true;
            look.hairStyle = std::clamp(partStyle(*r), 0, 2);
            look.hair = colorOf(*r, shader::kMainColor, look.brows);
        } else if (part == CharacterPart::Garment && garments) {
            look.outfit.add({garmentShape(r->object().name()),
                             colorOf(*r, engine::kMainColorProperty, Color{1, 1, 1, 1})});
        }
    }
}

CharacterLook CharacterPainter::lookOf(const engine::Renderer& body) {
    return readLook(body, nullptr);
}

CharacterLook CharacterPainter::lookOf(const engine::Renderer& body,
                                       const engine::SceneObject& off) {
    return readLook(body, &off);
}

CharacterLook CharacterPainter::readLook(const engine::Renderer& body,
                                         const engine::SceneObject* off) {
    CharacterLook look;
    look.skin = colorOf(body, shader::kSkinColor, look.skin);
    look.blush = colorOf(body, shader::kBlushOverlayColor, look.blush);
    look.iris = colorOf(body, shader::kIrisColor, look.iris);
    look.brows = colorOf(body, shader::kEyebrowsColor, look.brows);
    look.hair = look.brows;
    look.nose = look.skin;
    if (body.sharedMaterial && body.sharedMaterial->hasProperty(engine::kColorProperty)) {
        look.clothes = body.sharedMaterial->color();
    }
    const engine::PropertyTable& block = body.propertyBlock().table();
    const float drunk = block.find(shader::kDrunk) != nullptr ? block.getFloat(shader::kDrunk)
                        : body.sharedMaterial
                            ? body.sharedMaterial->properties().getFloat(shader::kDrunk)
                            : 0.0f;
    const shader::Face face = shader::readFace(vectorOf(body, shader::kOffsetsA),
                                               vectorOf(body, shader::kOffsetsB), drunk);
    look.eyeShape = face.eyeShape;
    look.blink = face.blink;
    look.gaze = engine::Vec2(face.gazeX, face.gazeY);
    look.male = face.male;
    look.mouth = face.mouth;
    look.eyebrowType = face.eyebrowType;
    look.eyebrowExpression = face.eyebrowExpression;
    look.drunk = face.drunk;

    // No nose renderer shown means none; no hair shown means bald.
    look.noseStyle = -1;
    look.hairStyle = -1;
    bool foundNose = false;
    bool foundHair = false;
    readPart(body.object(), look, foundNose, foundHair, true, off);
    if ((!foundNose || !foundHair) && body.object().parent() != nullptr) {
        readPart(*body.object().parent(), look, foundNose, foundHair, false, off);
    }
    return look;
}

namespace {
// The idle motion of a pose, in figure units: moved as a whole, so the
// figure's picture itself does not change from frame to frame.
engine::Vec2 motion(Pose pose, double time) {
    if (pose == Pose::Scared) {
        return engine::Vec2(static_cast<float>(1.2 * std::sin(time * 55.0)), 0.0f);  // trembling
    }
    if (pose == Pose::Joy) {
        return engine::Vec2(0.0f, static_cast<float>(-4.0 * std::fabs(std::sin(time * 5.0))));
    }
    return engine::Vec2(0.0f);
}

bool sameLook(const CharacterLook& a, const CharacterLook& b) {
    return a.skin == b.skin && a.blush == b.blush && a.iris == b.iris && a.brows == b.brows &&
           a.nose == b.nose && a.hair == b.hair && a.clothes == b.clothes &&
           a.eyeShape == b.eyeShape && a.mouth == b.mouth && a.eyebrowType == b.eyebrowType &&
           a.eyebrowExpression == b.eyebrowExpression && a.blink == b.blink && a.gaze == b.gaze &&
           a.male == b.male && a.drunk == b.drunk && a.noseStyle == b.noseStyle &&
           a.hairStyle == b.hairStyle && a.outfit == b.outfit;
}

// Room around the figure's 100 x 200 box for what reaches out of it (raised
// hands, sparkles, steam), in figure units.
constexpr double kMargin = 10.0;
}  // namespace

struct CharacterPainter::Cached {
    CharacterLook look;
    int w = 0;
    int h = 0;
    std::uint64_t used = 0;
    // The size last asked for while this picture stood in scaled, and for
    // how many paints in a row: asked long enough, the figure has stopped
    // changing size and gets its own picture.
    int askedW = 0;
    int askedH = 0;
    int askedTimes = 0;
    std::unique_ptr<Image> surface;
    // Rows painted from the top: a settled picture of a large figure is
    // painted a band a frame while the stand-in is still shown, and is
    // found only once whole.
    int rowsDone = 0;
    // Rendered ahead and not shown yet: it serves only its own size, never
    // as a stand-in, so that what a frame shows does not depend on what was
    // rendered ahead.
    bool ahead = false;
    // Paints shown from it since it was made: a figure that keeps coming back
    // to this picture is at rest in it.
    int shown = 0;

    bool whole() const { return surface && rowsDone >= h; }

    std::size_t bytes() const {
        return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    }
};

// One step of a figure drawn alone, at one figure size, for every look that
// shares what the step draws from.
struct CharacterPainter::StepPicture {
    int step = 0;
    int pose = 0;
    int w = 0;  // of the figure's picture
    int h = 0;
    CharacterLook look;
    int x = 0;  // where it goes in the figure's picture
    int y = 0;
    std::uint64_t used = 0;
    std::unique_ptr<Image> surface;

    std::size_t bytes() const {
        return surface ? static_cast<std::size_t>((surface->width() * 4)) *
                             static_cast<std::size_t>(surface->height())
                       : 0;
    }
};

namespace {
// Figures larger than a screen are drawn directly rather than cached.
constexpr long long kMaxCachedPixels = 1200LL * 2200LL;
// A picture of the same look stands in for a figure whose size is still
// changing (walking, bouncing) when it is within this share of the size:
// scaled by a few percent it reads the same, and the figure is not
// re-rendered every frame of the walk.
constexpr double kStandInRange = 0.08;
// Paints at one size before a standing-in figure gets its own picture: a
// slow walk changes the size by a pixel every few frames.
constexpr int kSettledPaints = 8;
// A settled picture this tall or taller, with a stand-in to show meanwhile,
// is painted kBandRows rows a frame: a figure on stage at 1080 x 1920 costs
// more than a frame has to spare at once, and its face's band most.
constexpr int kBandedHeight = 320;
constexpr int kBandRows = 96;
// Paints (of any figure) since a growing picture was last worked on within
// which it counts as still growing: a few frames of a full stage.
constexpr std::uint64_t kRecentPaints = 16;
// Entries for the pictures of figure steps (see compose).
constexpr std::size_t kStepPictures = 512;
// A picture of the look within this share of the size makes rendering it
// ahead (Fit::Near) not worth it.
constexpr double kPassingRange = 0.2;
// Pictures rendered ahead and not shown yet, at most, of one look.
constexpr int kAheadPerLook = 2;
// Paints shown from one picture before its figure counts as at rest there
// (half a second): not a pose it passes through.
constexpr int kRestingPaints = 30;
// A picture of a look this much of its gaze away (of -1..1; the pupils move
// 3 figure units each way) stands in for it while its size changes: at most
// a pixel at 1080 x 1920.
constexpr float kGlanceStandIn = 0.1f;
// Sizes remembered as shown: the director's shrug needs one, and the figures
// ending a walk or a zoom at new sizes in a level, a few each, must not push
// it out before the next level's hire.
constexpr std::size_t kShownSizes = 16;

double sizeRatio(int a, int b) {
    return static_cast<double>(a) / static_cast<double>(std::max(b, 1));
}
}  // namespace

CharacterPainter::CharacterPainter() : CharacterPainter(Settings{}) {}
CharacterPainter::CharacterPainter(Settings settings) : m_settings(settings) {
    // A fixed set of entries, refilled, besides the budget: a stream of
    // misses allocates pixels only.
    m_cache.resize(std::max<std::size_t>(m_settings.maxFigures, 1));
    for (auto& c : m_cache) {
        c = std::make_unique<Cached>();
    }
    m_steps.resize(kStepPictures);
    for (auto& p : m_steps) {
        p = std::make_unique<StepPicture>();
    }
    m_shownSizes.resize(kShownSizes);
}
CharacterPainter::~CharacterPainter() = default;

std::size_t CharacterPainter::cachedBytes() const {
    std::size_t total = 0;
    for (const auto& c : m_cache) {
        total += c->bytes();
    }
    return total;
}

std::size_t CharacterPainter::cachedPartBytes() const {
    std::size_t total = 0;
    for (const auto& p : m_steps) {
        total += p->bytes();
    }
    return total;
}

std::size_t CharacterPainter::cachedFigures() const {
    return static_cast<std::size_t>(std::count_if(
        m_cache.begin(), m_cache.end(), [](const auto& c) { return c->surface != nullptr; }));
}

CharacterPainter::Cached& CharacterPainter::freshEntry(Painter& pen, int w, int h) {
    const std::size_t want = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    // The ones used longest ago make room: the budget bounds the memory
    // whatever the sizes, where a count of pictures would not. Entries are
    // kept and refilled.
    Cached* slot = nullptr;
    while (cachedBytes() + want > m_settings.cacheBytes) {
        Cached* oldest = nullptr;
        for (auto& c : m_cache) {
            if (c->surface && (oldest == nullptr || c->used < oldest->used)) {
                oldest = c.get();
            }
        }
        if (oldest == nullptr) {
            break;
        }
        dropImage(oldest->surface);
        oldest->w = 0;
        oldest->h = 0;
    }
    for (auto& c : m_cache) {
        if (!c->surface) {
            slot = c.get();
            break;
        }
    }
    if (slot == nullptr) {
        slot = std::min_element(m_cache.begin(), m_cache.end(), [](const auto& a, const auto& b) {
                   return a->used < b->used;
               })->get();
    }
    slot->w = w;
    slot->h = h;
    slot->askedW = 0;
    slot->askedH = 0;
    slot->askedTimes = 0;
    slot->rowsDone = h;
    slot->ahead = false;
    slot->shown = 0;
    dropImage(slot->surface);
    slot->surface = pen.createImage(w, h);
    return *slot;
}

namespace {
// Small figures (photographs, a crowd far away) are put together from the
// pictures of their steps: a new look mostly repeats steps already drawn
// (the same eyes, the same hair), and pasting a step is far cheaper than
// stroking it again.
constexpr int kComposedMaxHeight = 260;
constexpr std::size_t kStepBytes = 6u << 20;
}  // namespace

bool CharacterPainter::composable(const CharacterLook& look, int ph) const {
    return m_settings.composeSmall && ph <= kComposedMaxHeight && !look.drunk &&
           poseShape(poseOf(look)).headTilt == 0.0;
}

void CharacterPainter::compose(Painter& fc, const CharacterLook& look, int pw, int ph) {
    const Pose pose = poseOf(look);
    for (Step step : kSteps) {
        // Steps that draw nothing for this look have no picture.
        if ((step == Step::BackHair && look.hairStyle != 2) ||
            (step == Step::Marks && pose == Pose::Neutral && !look.drunk)) {
            continue;
        }
        const CharacterLook key = stepLook(look, step);
        StepPicture* pic = nullptr;
        for (auto& p : m_steps) {
            if (p->surface && p->step == static_cast<int>(step) &&
                p->pose == static_cast<int>(pose) && p->w == pw && p->h == ph &&
                sameLook(p->look, key)) {
                pic = p.get();
                break;
            }
        }
        if (pic == nullptr) {
            pic = &freshStep(fc, static_cast<int>(step), look, pw, ph);
        }
        pic->used = m_clock;
        fc.drawImageAt(*pic->surface, pic->x, pic->y);
    }
}

CharacterPainter::StepPicture& CharacterPainter::freshStep(Painter& pen, int stepIndex,
                                                           const CharacterLook& look, int pw,
                                                           int ph) {
    const auto step = static_cast<Step>(stepIndex);
    const CharacterLook key = stepLook(look, step);
    const Pose pose = poseOf(look);
    const PoseShape shape = poseShape(pose);
    const double ps = pw / (100.0 + 2 * kMargin);
    const bool head = step != Step::Body;
    const double drop = head ? shape.headDrop : 0.0;
    const Box b = stepBox(step);
    const int x0 = std::clamp(static_cast<int>(std::floor((b.x0 + kMargin) * ps)), 0, pw);
    const int y0 = std::clamp(static_cast<int>(std::floor((b.y0 + drop + kMargin) * ps)), 0, ph);
    const int x1 = std::clamp(static_cast<int>(std::ceil((b.x1 + kMargin) * ps)), x0 + 1, pw + 1);
    const int y1 =
        std::clamp(static_cast<int>(std::ceil((b.y1 + drop + kMargin) * ps)), y0 + 1, ph + 1);
    std::size_t total = 0;
    for (const auto& p : m_steps) {
        total += p->bytes();
    }
    const std::size_t want =
        static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0) * 4;
    // The pictures used longest ago make room; their entries are refilled.
    auto oldest = [this] {
        StepPicture* o = nullptr;
        for (auto& p : m_steps) {
            if (p->surface && (o == nullptr || p->used < o->used)) {
                o = p.get();
            }
        }
        return o;
    };
    while (total + want > kStepBytes) {
        StepPicture* o = oldest();
        if (o == nullptr) {
            break;
        }
        total -= o->bytes();
        dropImage(o->surface);
    }
    StepPicture* pic = nullptr;
    for (auto& p : m_steps) {
        if (!p->surface) {
            pic = p.get();
            break;
        }
    }
    if (pic == nullptr) {
        pic = oldest();
        dropImage(pic->surface);
    }
    pic->step = static_cast<int>(step);
    pic->pose = static_cast<int>(pose);
    pic->w = pw;
    pic->h = ph;
    pic->look = key;
    pic->x = x0;
    pic->y = y0;
    pic->surface = pen.createImage(x1 - x0, y1 - y0);
    // The transform the whole figure is drawn with, moved by the step's place.
    Painter& sc = pic->surface->painter();
    sc.translate(-x0, -y0);
    sc.translate(kMargin * ps, kMargin * ps);
    sc.scale(ps, ps);
    if (head) {
        sc.translate(50, 100 + shape.headDrop);
        sc.rotate(shape.headTilt);
        sc.translate(-50, -100);
    }
    drawStep(sc, key, pose, shape, step, 0.0);
    return *pic;
}

FigureBox CharacterPainter::figureBox(double x, double y, double w, double h) {
    const double s = std::min(w / 100.0, h / 200.0);
    return FigureBox{x + (w - 100.0 * s) / 2, y + h - 200.0 * s, 100.0 * s, 200.0 * s};
}

void CharacterPainter::paintBand(Cached& entry) {
    Painter& fc = entry.surface->painter();
    const double ps = entry.w / (100.0 + 2 * kMargin);
    const int rows = std::min(entry.h - entry.rowsDone, kBandRows);
    fc.save();
    fc.newPath();
    fc.rectangle(0, entry.rowsDone, entry.w, rows);
    fc.clip();
    paintFigure(fc, entry.look, kMargin * ps, kMargin * ps, 100.0 * ps, 200.0 * ps, 0.0);
    fc.restore();
    entry.rowsDone += rows;
}

bool CharacterPainter::pictureSize(double w, double h, int& pw, int& ph) const {
    if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) {
        return false;
    }
    const double s = std::min(w / 100.0, h / 200.0);
    pw = static_cast<int>(std::lround((100.0 + 2 * kMargin) * s));
    ph = static_cast<int>(std::lround((200.0 + 2 * kMargin) * s));
    const std::size_t bytes =
        static_cast<std::size_t>(std::max(pw, 0)) * static_cast<std::size_t>(std::max(ph, 0)) * 4;
    return pw > 0 && ph > 0 && static_cast<long long>(pw) * ph <= kMaxCachedPixels &&
           bytes <= m_settings.cacheBytes;
}

namespace {
// Looks that differ at most in where the eyes look and whether they blink:
// what the eyes' step draws, and nothing else.
bool sameButEyes(const CharacterLook& a, const CharacterLook& b) {
    CharacterLook eyesOfB = a;
    eyesOfB.gaze = b.gaze;
    eyesOfB.blink = b.blink;
    return sameLook(eyesOfB, b);
}

// The rows of a look's picture, ph tall and pw wide, that its eyes' step may
// touch: the step's box through the head's drop and tilt (as paintFigure
// turns it at time 0), and two pixels' room for the antialiased edges. Whole
// rows, as a band's: a clip's upright edges would round the coverage of
// what crosses them a level off the figure painted whole.
struct Rows {
    int top = 0;
    int count = 0;
};
Rows eyesRows(const CharacterLook& look, int pw, int ph) {
    const PoseShape shape = poseShape(poseOf(look));
    const double tilt = shape.headTilt + (look.drunk ? 0.12 : 0.0);
    const double ps = pw / (100.0 + 2 * kMargin);
    const Box b = stepBox(Step::Eyes);
    double y0 = ph;
    double y1 = 0;
    for (const double fx : {b.x0, b.x1}) {
        for (const double fy : {b.y0, b.y1}) {
            const double y = (kMargin + 100 + shape.headDrop + (fx - 50) * std::sin(tilt) +
                              (fy - 100) * std::cos(tilt)) *
                             ps;
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    const int top = std::clamp(static_cast<int>(std::floor(y0)) - 2, 0, ph);
    const int bottom = std::clamp(static_cast<int>(std::ceil(y1)) + 2, top, ph);
    return Rows{top, bottom - top};
}
}  // namespace

CharacterPainter::Cached& CharacterPainter::render(Painter& pen, const CharacterLook& look, int pw,
                                                   int ph) {
    const bool composed = composable(look, ph);
    // A look kept at this size but for its eyes (an actor's darting glance,
    // a blink) lends its picture: only the eyes' rows are painted again, as a
    // band is, which is the whole figure's painting there.
    Cached* like = nullptr;
    if (!composed) {
        for (auto& c : m_cache) {
            if (c->whole() && c->w == pw && c->h == ph && sameButEyes(c->look, look)) {
                like = c.get();
                like->used = ++m_clock;  // not the one to make room
                break;
            }
        }
    }
    Cached& entry = freshEntry(pen, pw, ph);
    entry.look = look;
    Painter& fc = entry.surface->painter();
    const double ps = pw / (100.0 + 2 * kMargin);
    if (like != nullptr && like != &entry && like->whole()) {
        const Rows eyes = eyesRows(look, pw, ph);
        fc.save();
        fc.setOperator(Operator::Source);
        fc.drawImageAt(*like->surface, 0, 0);
        fc.newPath();
        fc.rectangle(0, eyes.top, pw, eyes.count);
        fc.clip();
        fc.setOperator(Operator::Clear);
        fc.paint();
        fc.setOperator(Operator::Over);
        paintFigure(fc, look, kMargin * ps, kMargin * ps, 100.0 * ps, 200.0 * ps, 0.0);
        fc.restore();
        m_lastRendered = static_cast<std::size_t>(pw) * static_cast<std::size_t>(eyes.count);
    } else if (composed) {
        compose(fc, look, pw, ph);
        m_lastRendered = static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph);
    } else {
        paintFigure(fc, look, kMargin * ps, kMargin * ps, 100.0 * ps, 200.0 * ps, 0.0);
        m_lastRendered = static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph);
    }
    m_renderedWhole += m_lastRendered;
    return entry;
}

std::size_t CharacterPainter::facesAhead(const engine::Renderer& body, const CharacterLook& look,
                                         std::array<CharacterLook, 2>& out) {
    const engine::PropertyTable& block = body.propertyBlock().table();
    if (block.find(shader::kFacesAhead) == nullptr) {
        return 0;
    }
    std::size_t n = 0;
    for (const shader::Expression& e :
         shader::readFacesAhead(block.getVector(shader::kFacesAhead))) {
        if (e.mouth >= 0) {
            out[n] = look;
            out[n].mouth = e.mouth;
            out[n].eyebrowExpression = e.eyebrowExpression;
            ++n;
        }
    }
    return n;
}

bool CharacterPainter::prepare(Painter& maker, const CharacterLook& look, double w, double h,
                               Fit fit, Pace pace) {
    int pw = 0;
    int ph = 0;
    if (!pictureSize(w, h, pw, ph)) {
        return false;
    }
    return prepareAt(maker, look, pw, ph, fit, pace, true);
}

bool CharacterPainter::prepareShownSizes(Painter& maker, const CharacterLook& look,
                                         const CharacterLook& figure, double w, double h) {
    int pw = 0;
    int ph = 0;
    if (!pictureSize(w, h, pw, ph)) {
        return false;
    }
    for (ShownSize& s : m_shownSizes) {
        if (s.w == 0 || s.fromW != pw || s.fromH != ph ||
            !(sameLook(s.look, look) || sameLook(s.look, figure))) {
            continue;
        }
        // Asked for while it is prepared ahead or kept, it stays remembered.
        s.used = ++m_clock;
        if (prepareAt(maker, look, s.w, s.h, Fit::Exact, Pace::Banded, false)) {
            return true;
        }
    }
    return false;
}

void CharacterPainter::rememberShown(const CharacterLook& look, int fromW, int fromH, int pw,
                                     int ph) {
    ShownSize* slot = &m_shownSizes.front();
    for (ShownSize& s : m_shownSizes) {
        if (s.w == pw && s.h == ph && s.fromW == fromW && s.fromH == fromH &&
            sameLook(s.look, look)) {
            slot = &s;
            break;
        }
        if (s.used < slot->used) {
            slot = &s;
        }
    }
    slot->look = look;
    slot->fromW = fromW;
    slot->fromH = fromH;
    slot->w = pw;
    slot->h = ph;
    slot->used = m_clock;
}

bool CharacterPainter::prepareAt(Painter& maker, const CharacterLook& look, int pw, int ph, Fit fit,
                                 Pace pace, bool makeRoom) {
    // A figure pictured at nearly its size is one going by (the actor of the
    // level that ends, under the fade to the next) or one a near picture
    // stands in for when shown (see paint): rendering it for every size it
    // passes through under a moving camera would only push out the pictures
    // worth keeping. Its photograph, far smaller, does not count.
    ++m_clock;
    Cached* earliest = nullptr;
    int aheadOfLook = 0;
    bool kept = false;
    for (const auto& c : m_cache) {
        if (!c->surface || !sameLook(c->look, look)) {
            continue;
        }
        if (c->ahead && !c->whole() && c->w == pw && c->h == ph) {
            c->used = m_clock;
            do {
                paintBand(*c);
            } while (pace == Pace::Whole && !c->whole());
            return true;
        }
        if (c->ahead) {
            // Asked for again, at any of its sizes: not shown yet, it would
            // otherwise look unused and be the first to make room.
            c->used = m_clock;
            ++aheadOfLook;
            earliest = earliest == nullptr || c->used < earliest->used ? c.get() : earliest;
        }
        kept = kept || (c->w == pw && c->h == ph) ||
               (fit == Fit::Near && std::fabs(sizeRatio(ph, c->h) - 1.0) <= kPassingRange);
    }
    if (kept) {
        return false;
    }
    // Two pictures ahead a look (the director's cheer at the size he shrugs
    // from and at the size his shrug outgrows it): one at a third size
    // replaces one of them, if it may.
    if (aheadOfLook >= kAheadPerLook) {
        if (!makeRoom) {
            return false;
        }
        dropImage(earliest->surface);
        earliest->w = 0;
        earliest->h = 0;
    }
    if (pace == Pace::Banded && ph >= kBandedHeight) {
        Cached& entry = freshEntry(maker, pw, ph);
        entry.look = look;
        entry.rowsDone = 0;
        entry.used = m_clock;
        entry.ahead = true;
        paintBand(entry);
        return true;
    }
    Cached& entry = render(maker, look, pw, ph);
    entry.used = m_clock;
    entry.ahead = true;
    return true;
}

bool CharacterPainter::ready(const CharacterLook& look, double w, double h) const {
    int pw = 0;
    int ph = 0;
    if (!pictureSize(w, h, pw, ph)) {
        return true;
    }
    return std::any_of(m_cache.begin(), m_cache.end(), [&](const auto& c) {
        if (!c->surface || !sameLook(c->look, look)) {
            return false;
        }
        if (c->w == pw && c->h == ph) {
            return c->whole();
        }
        return m_settings.standIns && c->whole() && !c->ahead &&
               std::fabs(sizeRatio(ph, c->h) - 1.0) <= kStandInRange;
    });
}

bool CharacterPainter::paint(Painter& pen, const CharacterLook& look, double x, double y, double w,
                             double h, double time) {
    if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) {
        return false;
    }
    const double s = std::min(w / 100.0, h / 200.0);
    int pw = 0;
    int ph = 0;
    const bool kept = pictureSize(w, h, pw, ph);
    const double left = x + (w - 100.0 * s) / 2 - kMargin * s;
    const double top = y + h - 200.0 * s - kMargin * s;
    const engine::Vec2 move = motion(poseOf(look), time);
    if (!kept) {
        pen.save();
        pen.translate(move.x * s, move.y * s);
        paintFigure(pen, look, x, y, w, h, 0.0);
        pen.restore();
        return false;
    }
    ++m_clock;
    Cached* hit = nullptr;
    Cached* near = nullptr;
    Cached* growing = nullptr;  // this one's picture, painted band by band
    Cached* ahead = nullptr;    // rendered ahead at this size, not shown yet
    double nearness = kStandInRange;
    for (auto& c : m_cache) {
        if (!c->surface || !sameLook(c->look, look)) {
            continue;
        }
        if (!c->whole() || c->ahead) {
            if (c->w == pw && c->h == ph) {
                (c->ahead ? ahead : growing) = c.get();
            }
            continue;
        }
        if (c->w == pw && c->h == ph) {
            hit = c.get();
            break;
        }
        const double off = std::fabs(sizeRatio(ph, c->h) - 1.0);
        if (off <= nearness) {
            near = c.get();
            nearness = off;
        }
    }
    // A figure that changes size just after a glance (the scared actor
    // hired mid-dart, wobbling off) has no picture of its own yet: one of it
    // a glance ago, the pupils a pixel or less apart, stands in as any near
    // picture does while the size keeps changing. Not where one of its size
    // lends its picture for the eyes to be painted anew, nor once the size
    // settles, and it grows no picture of its own: its look may be another
    // by the next frame.
    bool glance = false;
    if (hit == nullptr && near == nullptr && growing == nullptr && ahead == nullptr &&
        m_settings.standIns) {
        Cached* glanced = nullptr;
        double off = kStandInRange;
        for (auto& c : m_cache) {
            if (!c->whole() || c->ahead || !sameButEyes(c->look, look)) {
                continue;
            }
            if (c->w == pw && c->h == ph) {
                glanced = nullptr;
                break;
            }
            const double d = std::fabs(sizeRatio(ph, c->h) - 1.0);
            if (c->look.blink == look.blink &&
                std::fabs(c->look.gaze.x - look.gaze.x) <= kGlanceStandIn &&
                std::fabs(c->look.gaze.y - look.gaze.y) <= kGlanceStandIn && d <= off) {
                glanced = c.get();
                off = d;
            }
        }
        near = glanced;
        glance = glanced != nullptr;
    }
    const double px = std::round(left + move.x * s);
    const double py = std::round(top + move.y * s);
    if (hit == nullptr && near != nullptr && m_settings.standIns) {
        if (near->askedW != pw || near->askedH != ph) {
            near->askedW = pw;
            near->askedH = ph;
            near->askedTimes = 0;
        }
        ++near->askedTimes;
        if (glance && near->askedTimes >= kSettledPaints) {
            near = nullptr;
        }
    }
    // A picture rendered ahead is shown where one would be made now.
    if (hit == nullptr && ahead != nullptr &&
        (near == nullptr || !m_settings.standIns || near->askedTimes >= kSettledPaints)) {
        hit = ahead;
        hit->ahead = false;
        // Wanted before its bands were all painted: the rest now.
        const int rowsLeft = hit->h - hit->rowsDone;
        while (!hit->whole()) {
            paintBand(*hit);
        }
        m_paintedWhenShown += static_cast<std::size_t>(hit->w) * static_cast<std::size_t>(rowsLeft);
    }
    // One figure's picture grows at a time: the director and the client
    // settling together would pay two bands a frame.
    const bool anotherGrowing =
        growing == nullptr && std::any_of(m_cache.begin(), m_cache.end(), [this](const auto& c) {
            return c->surface && !c->whole() && !c->ahead && c->used + kRecentPaints > m_clock;
        });
    // A large figure's picture waits to grow while another grows or while
    // bands are held: its stand-in is shown meanwhile.
    const bool waits = ph >= kBandedHeight && (anotherGrowing || m_holdBands);
    if (hit == nullptr && near != nullptr && !glance && m_settings.standIns &&
        ph >= kBandedHeight && (near->askedTimes >= kSettledPaints || growing != nullptr) &&
        !waits) {
        near->used = m_clock;  // kept while it stands in
        if (growing == nullptr) {
            growing = &freshEntry(pen, pw, ph);
            growing->look = look;
            growing->rowsDone = 0;
        }
        growing->used = m_clock;
        if (near->surface) {
            paintBand(*growing);
        } else {
            while (!growing->whole()) {
                paintBand(*growing);
            }
        }
        if (growing->whole()) {
            hit = growing;
        }
    }
    if (hit == nullptr && near != nullptr && near->surface && m_settings.standIns &&
        (near->askedTimes < kSettledPaints || growing != nullptr || waits)) {
        near->used = m_clock;
        // One call with its own matrix, no save and restore around it: on
        // the screen's damage painter a restore would open the next drawing's
        // chunk, so the table in front of a bobbing director would count as
        // changed whenever he switched between stand-in and settled picture.
        // A pixel off in size (a figure bobbing at the table) is shown as a
        // plain copy; more (walking nearer, the camera turning) scaled, by
        // nearest pixels: it is seen only while it moves, for a few frames.
        if (std::abs(pw - near->w) <= 1 && std::abs(ph - near->h) <= 1) {
            pen.drawImageAt(*near->surface, px, py);
            return false;
        }
        const Matrix standIn{sizeRatio(pw, near->w), 0, 0, sizeRatio(ph, near->h), px, py};
        pen.drawImage(*near->surface, standIn, {.filter = Filter::Fast});
        return false;
    }
    if (hit == nullptr && growing != nullptr) {
        // Nothing stands in for it any more: the rest at once.
        while (!growing->whole()) {
            paintBand(*growing);
        }
        hit = growing;
    }
    if (hit == nullptr) {
        // A large figure of a look kept at another size, shown where no
        // picture reaches: the size is remembered, with the nearest one kept,
        // for the next time the look is prepared ahead from there.
        const Cached* from = nullptr;
        if (ph >= kBandedHeight) {
            for (const auto& c : m_cache) {
                if (c->whole() && !c->ahead && sameLook(c->look, look) &&
                    (from == nullptr || std::fabs(sizeRatio(ph, c->h) - 1.0) <
                                            std::fabs(sizeRatio(ph, from->h) - 1.0))) {
                    from = c.get();
                }
            }
        }
        const int fromW = from != nullptr ? from->w : 0;
        const int fromH = from != nullptr ? from->h : 0;
        hit = &render(pen, look, pw, ph);
        m_paintedWhenShown += m_lastRendered;
        if (fromW > 0) {
            rememberShown(look, fromW, fromH, pw, ph);
        }
    }
    hit->used = m_clock;
    pen.drawImageAt(*hit->surface, px, py);
    return ++hit->shown >= kRestingPaints;
}

void CharacterPainter::paintToTexture(Painter& maker, const CharacterLook& look,
                                      engine::Texture& out, Color background, double time) {
    std::unique_ptr<Image> s = maker.createImage(out.width(), out.height());
    Painter& pen = s->painter();
    setColor(pen, background);
    pen.setOperator(Operator::Source);
    pen.paint();
    pen.setOperator(Operator::Over);
    paint(pen, look, 0, 0, out.width(), out.height(), time);
    s->download(out);
    out.apply();
}

}  // namespace draw
