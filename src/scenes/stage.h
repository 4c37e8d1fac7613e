#pragma once

#include <functional>
#include <string>
#include <vector>

#include "characters/character_property_block.h"
#include "engine/component.h"
#include "engine/particles.h"
#include "engine/ref.h"
#include "engine/scene.h"
#include "engine/ui.h"
#include "scenes/game_assets.h"

namespace casting::app {

// The front end paints quads of this shader as the named scenery layers.
inline constexpr const char* kStageShader = "Stage";
inline constexpr const char* kBackdropLayer = "StageBackdrop";
inline constexpr const char* kCastingTableLayer = "JudgesTable";
// Particle systems of these shaders are drawn as tumbling paper and as
// twinkling four-pointed stars.
inline constexpr const char* kConfettiShader = "Confetti";
inline constexpr const char* kSparkleShader = "Sparkle";

// The table's faces answer the end of a casting: both smile at the right
// hire and confetti bursts over the stage; at a wrong one the screen flashes
// red, the director scowls and the client looks let down. A new level puts
// the faces back to rest.
class StageReactions : public engine::Component {
  public:
    engine::Ref<Character_PropertyBlock> director;
    engine::Ref<Character_PropertyBlock> client;
    // The red flash: shown with its group's alpha falling to nothing.
    engine::Ref<engine::SceneObject> flash;
    engine::Ref<engine::CanvasGroup> flashGroup;
    // Each bursts as many particles as it may hold at a right hire.
    std::vector<engine::Ref<engine::ParticleSystem>> celebration;
    float flashAlpha = 0.55f;
    float flashSeconds = 0.7f;

    void update() override;

  protected:
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    void face(Character_PropertyBlock* who, int mouth, int eyebrows);
    bool cameraOnStage() const;

    bool m_decided = false;
    bool m_facesAhead = false;
    float m_flashLeft = 0.0f;
};

// Makes a character model under `parent` and returns its look.
using MakeCharacter =
    std::function<Character_PropertyBlock*(engine::SceneObject& parent, bool male)>;

// The theatre's set in `stage`'s units: the painted backdrop (under
// `backdropParent`, `stage` or a child of it), the director (placed here)
// seated at the casting table with the client beside, and the table before
// them. Returns the client's look. The level's stage and how to play's share it.
Character_PropertyBlock* buildTheatre(engine::Scene& scene, engine::SceneObject& stage,
                                      engine::SceneObject& backdropParent,
                                      engine::SceneObject& director,
                                      const MakeCharacter& makeCharacter);

// The theatre around the casting: the painted backdrop behind the slots, the
// casting table in front of the stage with the director (placed here) and
// the client behind it, and the flash of a wrong hire on a canvas of its own,
// under the windows.
void buildStage(engine::Scene& scene, engine::SceneObject& stage, engine::SceneObject& director,
                Character_PropertyBlock& directorLook, const MakeCharacter& makeCharacter);

}  // namespace casting::app
