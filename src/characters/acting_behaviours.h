#pragma once

#include <cstdint>
#include <memory>

#include "engine/animator.h"
#include "engine/component.h"
#include "engine/render.h"
#include "engine/scene_object.h"
#include "engine/texture.h"

namespace casting {

// Placed on the states in which a candidate acts an emotion: keeps the
// appearance applied while the state plays (so that expression and gaze
// changes reach the shader in the same frame) and, on entry, tells the
// tutorial which swipe this actor expects.
class SCR_Acting : public engine::AnimatorBehaviour {
  public:
    void onStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo&) override;
    void onStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo&) override;
    void onStateExit(engine::Animator& animator, const engine::AnimatorStateInfo&) override;

  private:
    std::int32_t frame = 0;  // updates since creation; not reset on entry
    bool changed = false;    // the first update of this visit was handled
};

// Keeps the appearance applied while its state plays, with nothing of the
// game's rules: the demonstration's actors act through it.
class KeepAppearance : public engine::AnimatorBehaviour {
  public:
    void onStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo&) override;
    void onStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo&) override;
};

// Its state is entered after every clipboard decision's hand animation; that
// releases the swipe input's wait.
class SCR_Director : public engine::AnimatorBehaviour {
  public:
    void onStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo&) override;
};

// Counts the updates of its state since the state was last entered.
class ToggleID : public engine::AnimatorBehaviour {
  public:
    bool give = false;  // a label for the scene

    void onStateEnter(engine::Animator& animator, const engine::AnimatorStateInfo&) override;
    void onStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo&) override;

    std::int32_t frameCount() const { return frames; }

  private:
    std::int32_t frames = 0;
};

// The demonstration actors' emotions.
enum class Emotion : std::int32_t { Angry = 0, Fear = 1, Drama = 2 };

// A fixed actor of the demonstration casting. Its operations are called by
// animation events by name; they change the shared face material itself, so
// every renderer that uses it shows the new picture.
class SCR_Actor : public engine::Component {
  public:
    Emotion myActor = Emotion::Angry;  // a label for the scene
    std::shared_ptr<engine::Material> faceMaterial;
    std::shared_ptr<engine::Texture> txtEmotion;
    std::shared_ptr<engine::Texture> txtNormal;
    std::shared_ptr<engine::Texture> txtBlink;
    engine::Ref<engine::SceneObject> particles;

    void ChangeToNormal();
    void ChangeToEmotion();
    void ChangeToBlink();
    void ShowParticles();
    void HideParticles();

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    void setFace(const std::shared_ptr<engine::Texture>& texture, const char* operation);
    void setParticles(bool shown, const char* operation);
};

// Registers SCR_Acting, KeepAppearance, SCR_Director and ToggleID under their
// class names.
void registerActingBehaviours(engine::AnimatorBehaviourRegistry& registry);

}  // namespace casting
