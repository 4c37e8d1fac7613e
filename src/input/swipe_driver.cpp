/*
 * Turns a left or right request into a queued finger movement, and tells a caller when such a
 * movement would be taken. The injector plays the steps over later frames, so busy stays true
 * after swipe has returned. The readiness test reads the shared InputManager and GameManager
 * instances and, outside the clipboard phase, ends with the animator of the actor on stage. swipe
 * does not run that test itself, so a caller asks readyForSwipe first.
 */
#include "input/swipe_driver.h"

#include <algorithm>
#include <cstddef>

#include "engine/animator.h"
#include "engine/camera.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"

namespace casting {

namespace {

// Uses a default-constructed Screen when no Screen service is found, so a swipe still has a size
// to work from.
engine::Vec2 screenSize(const engine::Engine& engine) {
    const engine::Screen* screen = engine.findService<engine::Screen>();
    const engine::Screen defaults;
    const engine::Screen& use = screen != nullptr ? *screen : defaults;
    return {static_cast<float>(use.width), static_cast<float>(use.height)};
}

bool carriesActing(const engine::Animator& animator, int layer,
                   const engine::AnimatorStateInfo& state) {
    const auto& controller = animator.controller();
    if (!state.valid || controller == nullptr) {
        return false;
    }
    const int index = controller->findState(layer, state.nameHash);
    const auto& layers = controller->layers();
    // The sign is tested before the cast, since a negative index would become a huge size_t.
    if (index < 0 || static_cast<std::size_t>(layer) >= layers.size() ||
        static_cast<std::size_t>(index) >= layers[static_cast<std::size_t>(layer)].states.size()) {
        return false;
    }
    const auto& behaviours =
        layers[static_cast<std::size_t>(layer)].states[static_cast<std::size_t>(index)].behaviours;
    return std::find(behaviours.begin(), behaviours.end(), SwipeDriver::kActingBehaviour) !=
           behaviours.end();
}

}  // namespace

void SwipeDriver::swipe(bool right) {
    const engine::Vec2 size = screenSize(m_engine);
    const engine::Vec2 from = size * 0.5f;
    // Only x changes. On a screen 1000 wide, a right swipe runs from 500 to 900 and a left one
    // from 500 to 100.
    const engine::Vec2 to = from + engine::Vec2((right ? kTravel : -kTravel) * size.x, 0.0f);
    m_injector.swipe(from, to, kFrames);
}

bool SwipeDriver::readyForSwipe(const engine::Engine& engine) const {
    const InputManager* input = InputManager::instance.get();
    if (input == nullptr || !input->touchSubscribed()) {
        return false;
    }
    const engine::TouchInput* touch = engine.findService<engine::TouchInput>();
    // busy() covers the frames in which a swipe is queued but its finger is not down yet, when
    // touching() alone would miss it.
    if (touch == nullptr || !touch->enabled() || touch->touching() || busy()) {
        return false;
    }
    const GameManager* game = GameManager::instance.get();
    if (game == nullptr || game->levelDecided()) {
        return false;
    }
    return InputManager::isClipboard || actorOnStageActing();
}

bool SwipeDriver::actorOnStageActing() {
    const GameManager* game = GameManager::instance.get();
    if (game == nullptr) {
        return false;
    }
    const std::int32_t current = GameManager::currentActor;
    // The same index picks the entry in selectedActors and the child of actorParent, so the two
    // must be kept in the same order.
    if (current < 0 || static_cast<std::size_t>(current) >= game->selectedActors.size() ||
        !game->selectedActors[static_cast<std::size_t>(current)] || !game->actorParent) {
        return false;
    }
    const engine::SceneObject* slot = game->actorParent->child(static_cast<std::size_t>(current));
    if (slot == nullptr || !slot->activeInHierarchy()) {
        return false;
    }
    // The numeric value of gender is used as a child index, so the order of the models under a
    // slot must follow the enum's values.
    const auto gender =
        static_cast<std::size_t>(game->selectedActors[static_cast<std::size_t>(current)]->gender);
    const engine::SceneObject* model = slot->child(gender);
    const engine::Animator* animator =
        model != nullptr ? model->getComponent<engine::Animator>() : nullptr;
    if (animator == nullptr || !animator->isActiveAndEnabled()) {
        return false;
    }
    for (int layer = 0; layer < animator->layerCount(); ++layer) {
        if (carriesActing(*animator, layer, animator->currentStateInfo(layer))) {
            return true;
        }
    }
    return false;
}

}  // namespace casting
