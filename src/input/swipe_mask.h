#pragma once

#include <cstdint>
#include <string_view>

#include "engine/component.h"
#include "engine/ui.h"
#include "gameplay/levels.h"

namespace casting {

// A YES / NO overlay for a swipe progress value, 0.5 being neutral. The scene
// binds UpdateMask and Resetear to whatever event delivers the progress.
class SwipeMask : public engine::Component {
  public:
    Picture yesMask;
    Picture noMask;
    engine::Ref<engine::Image> image;
    engine::Ref<engine::WorldText> text;

    // Inside the open band around 0.5 the overlay clears; below it shows NO,
    // above it YES; a value that is not a number changes nothing.
    void UpdateMask(float touch);
    void Resetear();

    void onEnable() override;
    void onDisable() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    void show(const Picture& mask, std::string_view key);
    void configError(std::uint32_t bit, std::string_view message);

    // Configuration errors already logged, one bit each.
    std::uint32_t m_reported = 0;
};

}  // namespace casting
