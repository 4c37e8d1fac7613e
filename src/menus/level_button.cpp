/*
 * Switches a level button between its two faces by setting the background, padlock, stars and
 * whether it can be pressed. Unlock also fills the stars, while Lock only hides their holder.
 * Unset references are skipped without a log.
 */
#include "menus/level_button.h"

#include "engine/scene_object.h"

namespace casting {
namespace {
void show(engine::Image* image, const Picture& picture) {
    // An unset picture leaves the current sprite in place.
    if (image != nullptr && picture) {
        image->sprite = *picture;
    }
}
}  // namespace

void LevelButton::setInteractable(bool interactable) {
    if (auto* button = object().getComponent<engine::Button>()) {
        button->interactable = interactable;
    }
}

void LevelButton::Lock() {
    if (starsHolder) {
        starsHolder->setActive(false);
    }
    show(background.get(), lockedLevel);
    if (lockIcon) {
        lockIcon->setActive(true);
    }
    setInteractable(false);
}

void LevelButton::Unlock() {
    Unlock(0);
}

void LevelButton::Unlock(int _score) {
    if (starsHolder) {
        starsHolder->setActive(true);
    }
    show(background.get(), unlockedLevel);
    if (lockIcon) {
        lockIcon->setActive(false);
    }
    SetScore(_score);
    setInteractable(true);
}

void LevelButton::SetScore(int _score) {
    if (!starsHolder) {
        return;
    }
    for (std::size_t i = 0; i < starsHolder->childCount(); ++i) {
        auto* star = starsHolder->child(i)->getComponent<engine::Image>();
        // Stars fill from the first child: with _score 2 and three children, children 0 and 1 are
        // lit and child 2 is not.
        show(star, static_cast<int>(i) < _score ? unlockedStar : lockedStar);
    }
}

}  // namespace casting
