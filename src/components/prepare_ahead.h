#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/ref.h"
#include "engine/scene_object.h"

namespace casting::app {

// Has the renderer paint, ahead of time, the art of windows and rigs that are
// hidden now (the office and its clipboard, the score window), a bounded share
// each frame, so that the frame that first shows one does not stall on all of
// it. Drawing is the same either way; only when the work is done differs. It
// starts over when the screen changes size, as the art is kept per size.
class PrepareAhead : public engine::Component {
  public:
    // In order of need: the first is finished before the next is begun.
    std::vector<engine::Ref<engine::SceneObject>> subtrees;
    // Rows of figures shown one by one (the stage's actor slots): the next
    // to come on is rendered ahead every frame, level after level.
    std::vector<engine::Ref<engine::SceneObject>> rows;
    // Once those are ready: subtrees prepared again in every frame they are
    // turned off (the stage through the clipboard phase, whose cast at the
    // table shows at once when it fades in, and changes from level to
    // level), as the renderer finds the time.
    std::vector<engine::Ref<engine::SceneObject>> whileOff;

    void update() override;
    bool ready() const { return m_next >= subtrees.size(); }

  protected:
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    std::size_t m_next = 0;
    int m_width = -1;
    int m_height = -1;
};

}  // namespace casting::app
