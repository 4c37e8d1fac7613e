/*
 * Fades a panel image by running tasks that recolour it frame by frame. The two named fades differ
 * in their alpha ends and in whether the panel's object stays active; both set the starting
 * colour, show the panel and hand over to the shared colour loop. The loop itself does not look
 * for a panel, so a direct caller needs one set beforehand.
 */
#include "util/fade.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "util/kestro_helper.h"

namespace casting::Quillora {

using engine::Color;
using engine::Task;

void Fade::registerOperations() {
    addOperation("FadeToColor", &Fade::FadeToColor);
    addOperation("FadeToTransparent", &Fade::FadeToTransparent);
}

void Fade::start() {
    findPanel();
}

bool Fade::findPanel() {
    // Looked up again whenever it is unset, so a fade also works before start() has run.
    if (!panel) {
        panel = object().getComponent<engine::Image>();
    }
    if (!panel) {
        engine::Log::configError("Quillora.Fade: no panel image set or on '" + object().name() +
                                 "'");
        return false;
    }
    return true;
}

void Fade::SetColor(Color c) {
    col = c;
    if (findPanel()) {
        panel->color = c;
    }
}

Task Fade::FadeToColor() {
    return fadeFrom(0.0f, 1.0f, true);
}

Task Fade::FadeToTransparent() {
    return fadeFrom(1.0f, 0.0f, false);
}

Task Fade::fadeFrom(float startAlpha, float goalAlpha, bool activeOnEnd) {
    if (!findPanel()) {
        co_return;
    }
    const Color start = kestroHelper::SetAlpha(col, startAlpha);
    const Color goal = kestroHelper::SetAlpha(col, goalAlpha);
    // Coloured before it is activated, so the panel does not appear with the colour of an earlier
    // fade.
    panel->color = start;
    panel->object().setActive(true);
    co_await FadeColor(start, goal, lengthOfFade, activeOnEnd);
}

Task Fade::FadeColor(Color startColor, Color goalColor, float time, bool activeOnEnd) {
    // The task keeps its own reference, so assigning another panel midway does not redirect a
    // running fade.
    engine::Ref<engine::Image> target = panel;
    if (!target) {
        engine::Log::configError("Quillora.Fade: FadeColor without a panel image");
        co_return;
    }
    Color currentColor = startColor;
    float t = 0.0f;
    for (;;) {
        const float dt = co_await engine::FrameDelta{};
        t = time > 0.0f ? t + dt / time : 1.0f;
        // With a time of 1 and steps of 0.25, an alpha going from 0 to 1 passes 0.25, 0.625 and
        // 0.906 before reaching 1.
        currentColor = engine::lerp(currentColor, goalColor, t);
        target->color = currentColor;
        co_await engine::NextFrame{};
        if (!target) {
            co_return;
        }
        if (t >= 1.0f) {
            target->object().setActive(activeOnEnd);
            co_return;
        }
    }
}

}  // namespace casting::Quillora
