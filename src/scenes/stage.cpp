#include "scenes/stage.h"

#include <algorithm>
#include <memory>

#include "components/scene_bindings.h"
#include "engine/render.h"
#include "engine/scene_object.h"
#include "gameplay/game_manager.h"

namespace casting::app {

using engine::SceneObject;
using engine::Vec3;

namespace {

// Scenery draws before everything on stage, the table after it: the table
// stands nearest to the camera, and the actors never walk in front of it.
constexpr int kBackdropQueue = 1000;
constexpr int kTableQueue = 2500;

// The layout the backdrop's art is painted for: it hangs 10 units before
// the casting camera with the boards' line at floor height, its top above
// the camera's view and its foot below the front of the stage.
constexpr Vec3 kBackdropCentre{0.0f, 1.5f, 4.0f};
constexpr engine::Vec2 kBackdropSize{6.6f, 10.4f};
// The table stands before the stage, its top just above the bottom of the
// view; the director and the client sit behind it, seen from the chest up.
constexpr Vec3 kTableCentre{0.0f, -1.6f, -0.6f};
constexpr engine::Vec2 kTableSize{4.0f, 3.2f};
constexpr Vec3 kDirectorSeat{-0.8f, -0.8f, -0.25f};
constexpr Vec3 kClientSeat{0.8f, -0.8f, -0.25f};
// A little smaller than life, so the actor in the light stays the star.
constexpr float kSeatedScale = 0.82f;

// Expressions: mouth 0 rest, 3 sad, 4 happy; eyebrows 0 rest, 1 angry, 2 sad.
constexpr int kMouthRest = 0;
constexpr int kMouthSad = 3;
constexpr int kMouthHappy = 4;
constexpr int kBrowsRest = 0;
constexpr int kBrowsAngry = 1;
constexpr int kBrowsSad = 2;

SceneObject& scenery(engine::Scene& scene, SceneObject& stage, const char* name, const char* layer,
                     Vec3 centre, engine::Vec2 size, int queue) {
    SceneObject& o = scene.createObject(name, &stage);
    o.setPosition(centre);
    auto& r = o.addComponent<engine::Renderer>();
    r.shape = engine::MeshShape::Quad;
    r.size = Vec3(size, 0.0f);
    r.sharedMaterial = std::make_shared<engine::Material>(layer, kStageShader);
    r.sharedMaterial->setRenderQueue(queue);
    return o;
}

}  // namespace

void StageReactions::update() {
    const GameManager* game = GameManager::instance.get();
    const bool decided = game != nullptr && game->levelDecided();
    if (decided && !m_decided) {
        // Rejecting the last actor also decides the level; only hires answer.
        const std::int32_t k = GameManager::currentActor;
        const bool hired =
            game != nullptr && k >= 0 && static_cast<std::size_t>(k) < game->selectedActors.size();
        if (hired && CameraShakeRelay::wrongHire()) {
            face(director.get(), kMouthSad, kBrowsAngry);
            face(client.get(), kMouthSad, kBrowsSad);
            m_flashLeft = flashSeconds;
        } else if (hired) {
            face(director.get(), kMouthHappy, kBrowsRest);
            face(client.get(), kMouthHappy, kBrowsRest);
        }
    } else if (!decided && m_decided) {
        face(director.get(), kMouthRest, kBrowsRest);
        face(client.get(), kMouthRest, kBrowsRest);
        m_flashLeft = 0.0f;
    }
    m_decided = decided;

    if (SceneObject* f = flash.get()) {
        if (m_flashLeft > 0.0f) {
            if (flashGroup) {
                // Full at once, then easing out: the hit reads before the fade.
                const float t = std::clamp(m_flashLeft / flashSeconds, 0.0f, 1.0f);
                flashGroup->alpha = flashAlpha * t * t;
            }
            f->setActive(true);
            m_flashLeft -= engine().clock().deltaTime();
        } else if (f->activeSelf()) {
            f->setActive(false);
        }
    }
}

void StageReactions::face(Character_PropertyBlock* who, int mouth, int eyebrows) {
    if (who == nullptr) {
        return;
    }
    who->m_mouthExpresion = mouth;
    who->m_eyebrowExpression = eyebrows;
    who->UpdatePropertyBlocks();
}

void StageReactions::remapRefs(engine::RefRemapper& remap) {
    remap(director);
    remap(client);
    remap(flash);
    remap(flashGroup);
}

void buildStage(engine::Scene& scene, SceneObject& stage, SceneObject& director,
                Character_PropertyBlock& directorLook, const MakeCharacter& makeCharacter) {
    scenery(scene, stage, "Backdrop", kBackdropLayer, kBackdropCentre, kBackdropSize,
            kBackdropQueue);
    director.setPosition(kDirectorSeat);
    director.setLocalScale(Vec3(kSeatedScale));
    SceneObject& client = scene.createObject("ClientAtTable", &stage);
    client.setPosition(kClientSeat);
    client.setLocalScale(Vec3(kSeatedScale));
    Character_PropertyBlock* clientLook = makeCharacter(client, false);
    if (clientLook != nullptr) {
        clientLook->m_skinColor = 1;
        clientLook->m_hairColor = 3;
        clientLook->m_hairStyle = 2;
        clientLook->m_eyeColor = 2;
    }
    scenery(scene, stage, "CastingTable", kCastingTableLayer, kTableCentre, kTableSize,
            kTableQueue);

    // Under the windows' canvas (same order, made first), over the stage.
    SceneObject& canvas = scene.createObject("StageFlashCanvas");
    canvas.addComponent<engine::Canvas>();
    canvas.addComponent<engine::RectTransform>();
    SceneObject& flash = scene.createObject("WrongHireFlash", &canvas);
    auto& rect = flash.addComponent<engine::RectTransform>();
    rect.anchorMin = {0, 0};
    rect.anchorMax = {1, 1};
    rect.sizeDelta = {0, 0};
    auto& image = flash.addComponent<engine::Image>();
    image.color = engine::Color{0.95f, 0.10f, 0.12f, 1.0f};
    image.raycastTarget = false;
    auto& group = flash.addComponent<engine::CanvasGroup>();
    group.blocksRaycasts = false;
    group.interactable = false;
    flash.setActive(false);

    // On the canvas, which is always live: a flash outlasts a window change.
    auto& reactions = canvas.addComponent<StageReactions>();
    reactions.director = &directorLook;
    reactions.client = clientLook;
    reactions.flash = &flash;
    reactions.flashGroup = &group;
}

}  // namespace casting::app
