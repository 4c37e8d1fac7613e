#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/animator.h"
#include "engine/ref.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "scenes/game_assets.h"

namespace casting {
class Character_PropertyBlock;
}

// The building blocks every screen of the game scene is assembled from: the
// palette, a rectangle on the canvas, and the UI builder.
namespace casting::app::scenes {

// Layers: the photo stage is seen only by its own camera.
inline constexpr std::uint32_t kWorldLayer = engine::layerBit(0);
inline constexpr std::uint32_t kPhotoLayer = engine::layerBit(8);

inline constexpr engine::Color kInk{0.13f, 0.12f, 0.16f, 1.0f};
inline constexpr engine::Color kPaper{0.98f, 0.95f, 0.88f, 1.0f};
inline constexpr engine::Color kAccent{0.96f, 0.55f, 0.18f, 1.0f};
inline constexpr engine::Color kPanel{0.16f, 0.18f, 0.26f, 0.92f};
// Full-screen windows are opaque, so nothing of the level shows through.
inline constexpr engine::Color kOpaquePanel{0.16f, 0.18f, 0.26f, 1.0f};
inline constexpr engine::Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr engine::Color kStarGold{1.0f, 0.85f, 0.2f, 1.0f};

// A rectangle on the canvas: where its pivot sits from its anchor, and its
// size, in the canvas's reference units (1080 × 1920, y up).
struct Box {
    engine::Vec2 position;
    engine::Vec2 size;
};

struct Ui {
    engine::Scene& scene;
    const GameAssets& assets;
    // Every button and switch plays its "button" cue here.
    engine::Component* clickSound = nullptr;

    void addClickSound(engine::Button& button) const;

    engine::SceneObject& rect(const std::string& name, engine::SceneObject* parent,
                              engine::Vec2 anchorMin, engine::Vec2 anchorMax, engine::Vec2 position,
                              engine::Vec2 size, engine::Vec2 pivot = {0.5f, 0.5f});
    // Anchored at the top centre of its parent.
    engine::SceneObject& top(const std::string& name, engine::SceneObject* parent, Box box) {
        return rect(name, parent, {0.5f, 1}, {0.5f, 1}, box.position, box.size);
    }
    // Anchored at the centre of its parent.
    engine::SceneObject& at(const std::string& name, engine::SceneObject* parent,
                            engine::Vec2 position, engine::Vec2 size) {
        return rect(name, parent, {0.5f, 0.5f}, {0.5f, 0.5f}, position, size);
    }
    engine::SceneObject& at(const std::string& name, engine::SceneObject* parent, Box box) {
        return at(name, parent, box.position, box.size);
    }
    engine::SceneObject& fill(const std::string& name, engine::SceneObject* parent) {
        return rect(name, parent, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    }
    engine::Image& image(engine::SceneObject& o, const std::string& pictureName,
                         engine::Color color, bool catchesTouches = false);
    engine::RichText& text(engine::SceneObject& o, const std::string& content, float size,
                           engine::Color color);
    // Fixed UI texts come from the localisation table (English at start).
    std::string tr(const std::string& key) const;
    // A fixed label: English until its Language component applies the
    // current language when it is enabled.
    engine::RichText& label(engine::SceneObject& o, const std::string& key, float size,
                            engine::Color color);
    engine::UIView& view(engine::SceneObject& o, bool startShown);
    // A button with a localised label that calls a named operation. The face
    // dims for a moment when pressed (PressFlash); the picture keeps its own
    // colours.
    engine::Button& button(engine::SceneObject& parent, const std::string& name,
                           const std::string& labelKey, Box box, engine::Component& target,
                           const std::string& operation, engine::OperationArg arg = {},
                           const std::string& pictureName = "ui_button");
};

// A speech bubble's text, clear of its outline and its tail.
engine::SceneObject& bubbleText(Ui& ui, engine::SceneObject& bubble);

// A label whose text follows the level's outcome.
void outcomeLabel(Ui& ui, engine::SceneObject& o, const std::string& rightKey,
                  const std::string& wrongKey, float size);

// The score bar, from 0 to 3 stars, anchored at the top of `parent`.
engine::Slider& scoreBar(Ui& ui, engine::SceneObject& parent, Box box);

// A speech bubble, hidden until its text (set into `text`) is shown.
engine::SceneObject& bubble(Ui& ui, engine::SceneObject& parent, const char* name, Box box,
                            float textSize, engine::Ref<engine::RichText>& text);

// Three stars side by side, `spacing` apart, under `parent`.
void starRow(Ui& ui, engine::SceneObject& parent, float spacing, float size,
             const std::string& pictureName);

struct CharacterParts {
    Character_PropertyBlock* look = nullptr;
    engine::Animator* animator = nullptr;
};

// A character model: the body and face renderer on its own object, one child
// per nose style and per hair style. All share one material; each character's
// look is its property blocks.
CharacterParts makeCharacter(engine::Scene& scene, engine::SceneObject& parent,
                             const std::string& name, bool male, std::uint32_t layer,
                             const std::shared_ptr<engine::Material>& material,
                             const GameAssets& assets,
                             std::shared_ptr<const engine::AnimationController> controller);

// The director's look, the same on every stage.
void directorLook(Character_PropertyBlock& look);

} // namespace casting::app::scenes
