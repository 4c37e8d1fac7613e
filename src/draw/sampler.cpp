#include "draw/sampler.h"

#include <memory>
#include <string>
#include <vector>

#include "draw/app_icon.h"
#include "draw/character_painter.h"
#include "draw/icon_painter.h"
#include "draw/painter.h"
#include "draw/stage_painter.h"
#include "draw/text_painter.h"
#include "engine/ref.h"
#include "engine/rich_text.h"

namespace draw {

void paintSampler(Painter& pen) {
    pen.setColor(0.2, 0.22, 0.3, 1.0);
    pen.paint();

    // The named pictures, 64 pixels each, in rows of 14.
    IconPainter icons;
    int i = 0;
    for (std::string_view name : IconPainter::names()) {
        const double x = 8 + (i % 14) * 68;
        const double y = 8 + (i / 14) * 68;
        icons.paint(pen, name, x, y, 64, 64, engine::Color{1, 1, 1, 1}, 1.0f);
        ++i;
    }
    const double top = 8 + ((i + 13) / 14) * 68 + 8;

    // A figure for each emotion, either gender, at two sizes: the small one
    // is put together from its steps, the large one drawn whole.
    CharacterPainter figures;
    for (int emotion = -1; emotion < 4; ++emotion) {
        for (int male = 0; male < 2; ++male) {
            CharacterLook look;
            look.male = male == 1;
            look.hairStyle = emotion + 1 < 3 ? emotion + 1 : -1;
            look.eyeShape = (emotion + 1) % 5;
            look.noseStyle = (emotion + 1) % 4;
            if (emotion >= 0) {
                const EmotionLook e = emotionLook(emotion);
                look.mouth = e.mouth;
                look.eyebrowExpression = e.eyebrowExpression;
                look.blink = e.blink;
            }
            const double x = 8 + ((emotion + 1) * 2 + male) * 94;
            figures.paint(pen, look, x, top, 90, 180, 0.0);
            if (male == 1) {
                figures.paint(pen, look, 8 + (emotion + 1) * 188, top + 190, 184, 368, 0.0);
            }
        }
    }

    // The stage's two layers, upright.
    StagePainter stage;
    const double stageTop = top + 570;
    const engine::Vec2 canvas(kSamplerWidth, kSamplerHeight);
    stage.paint(pen, StagePainter::kBackdrop, engine::Vec2(16, 9), engine::Vec2(8, stageTop),
                engine::Vec2(488, stageTop), engine::Vec2(8, stageTop + 270), engine::Vec2(0),
                canvas, 0);
    stage.paint(pen, StagePainter::kJudgesTable, engine::Vec2(16, 4), engine::Vec2(496, stageTop),
                engine::Vec2(952, stageTop), engine::Vec2(496, stageTop + 114), engine::Vec2(0),
                canvas, 0);

    // Text: rich runs with a break, wrapped, and a plain label.
    const engine::Trackable richOwner;
    const engine::Trackable plainOwner;
    const std::vector<engine::TextRun> runs = engine::parseRichText(
        "<b>Casting</b> call: <color=#ffcc33>joy</color><br><i>wrapped across the box</i> "
        "and more words",
        engine::TextStyle{});
    TextPainter text;
    TextPainter::Style style;
    style.alignment = engine::TextAlign::TopLeft;
    text.paint(pen, richOwner, runs, style, 496, stageTop + 130, 300, 140);
    style.alignment = engine::TextAlign::Center;
    style.color = engine::Color{0.1f, 0.1f, 0.1f, 1.0f};
    text.paintPlain(pen, plainOwner, "LEVEL 12\nplain", 30.0f, style, 800, stageTop + 130, 150,
                    140);

    // The app icon, last, in a picture of its own as the desktop makes it.
    std::unique_ptr<Image> icon = pen.createImage(128, 128);
    paintAppIcon(icon->painter(), 128);
    pen.drawImageAt(*icon, 8, stageTop + 280);
}

}  // namespace draw
