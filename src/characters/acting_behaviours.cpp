/*
 * Applies a character's appearance from animator states, and lets animation events switch a fixed
 * actor's face picture and particles. SCR_Acting and KeepAppearance look up
 * Character_PropertyBlock on the animator's own object and push its fields to the renderers on
 * entry and on updates, so values changed by a clip become visible. SCR_Acting and SCR_Director
 * also report to the game on entry, through the tutorial condition and a static input flag.
 * SCR_Actor works apart from these: its operations all go through setFace or setParticles.
 */
#include "characters/acting_behaviours.h"

#include <string>

#include "characters/character_property_block.h"
#include "engine/log.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"

namespace casting {
namespace {

// Logs before it returns null, so callers only test the pointer. It is meant for state entry; the
// update methods do their own silent lookup.
Character_PropertyBlock* appearanceOf(engine::Animator& animator) {
    auto* p = animator.object().getComponent<Character_PropertyBlock>();
    if (p == nullptr) {
        engine::Log::configError("SCR_Acting: '" + animator.object().name() +
                                 "' runs an acting state but has no Character_PropertyBlock");
    }
    return p;
}

}  // namespace

void SCR_Acting::onStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo&) {
    if (GameManager* gm = GameManager::instance.get()) {
        // The result is passed either way, so entering the state of an actor who is not the
        // correct one reports false. A missing GameManager does not stop the appearance from being
        // applied below.
        gm->SetTutorialCondition(GameManager::currentActor == gm->correctActorIndex);
    } else {
        engine::Log::configError("SCR_Acting: no GameManager in the scene");
    }
    if (Character_PropertyBlock* p = appearanceOf(animator)) {
        p->UpdatePropertyBlocks();
    }
}

void SCR_Acting::onStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo&) {
    ++frame;
    // The missing component was reported on entry; not again every frame.
    auto* p = animator.object().getComponent<Character_PropertyBlock>();
    if (p == nullptr) {
        return;
    }
    if (frame >= 1 && !changed) {
        p->UpdatePropertyBlocks();
        changed = true;
    }
    // setAnimatedFloat only stores what a clip writes, so the fields must be applied again here to
    // reach the renderers.
    p->UpdatePropertyBlocks();
}

void SCR_Acting::onStateExit(engine::Animator&, const engine::AnimatorStateInfo&) {
    // Makes the next visit to the state count as new; frame keeps running.
    changed = false;
}

void KeepAppearance::onStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo&) {
    if (Character_PropertyBlock* p = appearanceOf(animator)) {
        p->UpdatePropertyBlocks();
    }
}

void KeepAppearance::onStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo&) {
    if (auto* p = animator.object().getComponent<Character_PropertyBlock>()) {
        p->UpdatePropertyBlocks();
    }
}

void SCR_Director::onStateEnter(engine::Animator&, const engine::AnimatorStateInfo&) {
    InputManager::animStart = true;
}

void ToggleID::onStateEnter(engine::Animator&, const engine::AnimatorStateInfo&) {
    // The count is 0 until the first update after entry, and 3 after three updates.
    frames = 0;
}

void ToggleID::onStateUpdate(engine::Animator&, const engine::AnimatorStateInfo&) {
    ++frames;
}

void SCR_Actor::setFace(const std::shared_ptr<engine::Texture>& texture, const char* operation) {
    // operation serves only the log text, so that the message names the animation event's call.
    if (!faceMaterial) {
        engine::Log::configError(std::string("SCR_Actor::") + operation + " on '" +
                                 object().name() + "': faceMaterial is not set");
        return;
    }
    faceMaterial->setTexture(engine::kMainTexProperty, texture);
}

void SCR_Actor::setParticles(bool shown, const char* operation) {
    if (engine::SceneObject* p = particles.get()) {
        p->setActive(shown);
    } else {
        engine::Log::configError(std::string("SCR_Actor::") + operation + " on '" +
                                 object().name() + "': particles is not set");
    }
}

void SCR_Actor::ChangeToNormal() {
    setFace(txtNormal, "ChangeToNormal");
}

void SCR_Actor::ChangeToEmotion() {
    setFace(txtEmotion, "ChangeToEmotion");
}

void SCR_Actor::ChangeToBlink() {
    setFace(txtBlink, "ChangeToBlink");
}

void SCR_Actor::ShowParticles() {
    setParticles(true, "ShowParticles");
}

void SCR_Actor::HideParticles() {
    setParticles(false, "HideParticles");
}

void SCR_Actor::registerOperations() {
    // Animation events find these by string, so a name here must stay as the clips spell it even
    // if the method is renamed.
    addOperation("ChangeToNormal", &SCR_Actor::ChangeToNormal);
    addOperation("ChangeToEmotion", &SCR_Actor::ChangeToEmotion);
    addOperation("ChangeToBlink", &SCR_Actor::ChangeToBlink);
    addOperation("ShowParticles", &SCR_Actor::ShowParticles);
    addOperation("HideParticles", &SCR_Actor::HideParticles);
}

void SCR_Actor::remapRefs(engine::RefRemapper& remap) {
    // particles is the only scene reference; the material and textures are shared assets and stay
    // the same.
    remap(particles);
}

void registerActingBehaviours(engine::AnimatorBehaviourRegistry& registry) {
    registry.add<SCR_Acting>("SCR_Acting");
    registry.add<KeepAppearance>("KeepAppearance");
    registry.add<SCR_Director>("SCR_Director");
    registry.add<ToggleID>("ToggleID");
}

}  // namespace casting
