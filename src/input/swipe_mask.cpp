/*
 * Shows a word and a picture for a progress value and clears both near the middle. Bound events
 * reach UpdateMask and Resetear by the names registered here, and enabling and disabling both go
 * through Resetear, so the overlay starts and ends blank. A missing reference is logged once per
 * component, so repeated updates do not fill the log.
 */
#include "input/swipe_mask.h"

#include <string>

#include "engine/engine.h"
#include "engine/localization.h"
#include "engine/log.h"

namespace casting {

namespace {

enum ReportBit : std::uint32_t {
    kNoImage = 1u << 0,
    kNoText = 1u << 1,
    kNoYesMask = 1u << 2,
    kNoNoMask = 1u << 3,
};

}  // namespace

void SwipeMask::onEnable() {
    Resetear();
}

void SwipeMask::onDisable() {
    Resetear();
}

void SwipeMask::registerOperations() {
    addOperation("UpdateMask", &SwipeMask::UpdateMask);
    addOperation("Resetear", &SwipeMask::Resetear);
}

void SwipeMask::remapRefs(engine::RefRemapper& remap) {
    remap(image);
    remap(text);
}

// Quiet about missing references: it also runs when the component is enabled,
// which may come before the scene has filled them in.
void SwipeMask::Resetear() {
    if (engine::WorldText* label = text.get()) {
        label->setText({});
    }
    if (engine::Image* overlay = image.get()) {
        // Only the fill drops to zero; the sprite stays assigned until show replaces it.
        overlay->setFillAmount(0.0f);
    }
}

void SwipeMask::UpdateMask(float touch) {
    // Float literals, so that the band's ends are exactly the values a
    // binding passes as 0.47 and 0.53.
    if (0.47f < touch && touch < 0.53f) {
        Resetear();
    } else if (touch < 0.5f) {
        // The band is open, so exactly 0.47 already shows NO, and exactly 0.53 shows YES.
        show(noMask, "NO");
    } else if (touch > 0.5f) {
        show(yesMask, "YES");
    }
}

void SwipeMask::show(const Picture& mask, std::string_view key) {
    if (engine::WorldText* label = text.get()) {
        const engine::Localization* localization = engine().findService<engine::Localization>();
        std::string word = localization != nullptr
                               ? localization->text(key)
                               : engine::LocalizationTable::missingText(key, {});
        label->setText(word + "!");
    } else {
        configError(kNoText, "SwipeMask: text is not set; the overlay shows no word");
    }
    engine::Image* overlay = image.get();
    if (overlay == nullptr) {
        configError(kNoImage, "SwipeMask: image is not set; the overlay shows no picture");
        return;
    }
    // The mask is told apart by its address, because two unset pictures cannot be told apart by
    // content. Callers must therefore pass the members themselves, not copies.
    if (mask) {
        overlay->sprite = *mask;
    } else if (&mask == &yesMask) {
        configError(kNoYesMask, "SwipeMask: yesMask is not set; the overlay keeps its picture");
    } else {
        configError(kNoNoMask, "SwipeMask: noMask is not set; the overlay keeps its picture");
    }
    // Runs for an unset mask too, which is how the earlier picture stays visible.
    overlay->setFillAmount(1.0f);
}

void SwipeMask::configError(std::uint32_t bit, std::string_view message) {
    if ((m_reported & bit) == 0) {
        m_reported |= bit;
        engine::Log::configError(message);
    }
}

}  // namespace casting
