#pragma once

#include "engine/component.h"
#include "engine/math.h"
#include "engine/task.h"
#include "engine/ui.h"

namespace casting::Quillora {

// Covers the screen with a full-screen image and fades it in or out. Whoever
// holds the component starts its tasks; the game's own windows fade through
// animators instead.
class Fade : public engine::Component {
  public:
    engine::Color col{0.0f, 0.0f, 0.0f, 1.0f};
    // Found on the same object when not set.
    engine::Ref<engine::Image> panel;
    float lengthOfFade = 2.0f;

    void SetColor(engine::Color c);
    // Transparent to opaque `col`; the panel's object stays active.
    engine::Task FadeToColor();
    // Opaque to transparent `col`; the panel's object is deactivated at the end.
    engine::Task FadeToTransparent();
    // Each step blends from the previous step's colour with a fraction that
    // grows linearly to 1, so the fade is fast at first and lands exactly on
    // goalColor. A duration of 0 or less lands in the first step.
    engine::Task FadeColor(engine::Color startColor, engine::Color goalColor, float time,
                           bool activeOnEnd);

    void start() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override { remap(panel); }

  private:
    bool findPanel();
    engine::Task fadeFrom(float startAlpha, float goalAlpha, bool activeOnEnd);
};

}  // namespace casting::Quillora
