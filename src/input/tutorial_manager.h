#pragma once

#include "engine/animator.h"
#include "engine/component.h"
#include "engine/ui.h"

namespace casting {

// The tutorial prompt: a text line and an animated hand telling the player
// which way to swipe. The game controller drives it through its two hooks.
class TutorialManager : public engine::Component {
  public:
    engine::Ref<engine::RichText> instruction;
    static engine::Ref<TutorialManager> instance;

    static void SetText(bool correct);
    static void MoveText();
    static void SetIdle();

    // Restores the clipboard-phase layout of the prompt (as authored); the
    // game controller calls it at level start.
    static void RestoreLayout();

    void start() override;

  protected:
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    // The prompt's elements that the casting-phase layout moves: the
    // instruction, then children 1 to 3 of the tutorial object.
    static constexpr int kLayoutElements = 4;
    engine::RectTransform* layoutElement(int index) const;

    engine::Ref<engine::Animator> anim;
    engine::Vec2 m_authoredLayout[kLayoutElements] = {};
    bool m_layoutKnown[kLayoutElements] = {};
};

}  // namespace casting
