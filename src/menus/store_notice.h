#pragma once

#include <cstddef>
#include <string>

#include "engine/component.h"
#include "engine/ref.h"
#include "engine/scene_object.h"
#include "engine/ui.h"

namespace casting {

// A banner over every window that tells the player when progress is not
// being saved (a read-only save, a full disk, a locked file) or when a
// damaged save was set aside. Each trouble the device's store meets is shown
// once, for `showSeconds`; the technical line goes to the log.
class StoreNotice : public engine::Component {
  public:
    engine::Ref<engine::SceneObject> panel;  // shown while a notice is up
    engine::Ref<engine::RichText> text;
    float showSeconds = 6.0f;
    std::string notSavedText = "PROGRESS IS NOT BEING SAVED";
    std::string movedAsideText = "YOUR SAVE WAS DAMAGED: A NEW ONE WAS STARTED";

    void start() override;
    void update() override;

  protected:
    void remapRefs(engine::RefRemapper& remap) override {
        remap(panel);
        remap(text);
    }

  private:
    std::size_t m_told = 0;
    float m_left = 0.0f;
};

}  // namespace casting
