#include "scenes/stage.h"

#include <algorithm>
#include <memory>

#include "components/scene_bindings.h"
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/render.h"
#include "engine/scene_object.h"
#include "gameplay/game_manager.h"
#include "shell/room_translate.h"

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
// The house around the stage: the backdrop's own darkest colour, wide and
// far enough that a drag never shows its edges.
constexpr Vec3 kHouseCentre{0.0f, 1.5f, 30.0f};
constexpr engine::Vec2 kHouseSize{80.0f, 60.0f};
constexpr engine::Color kHouseColor{0.12f, 0.07f, 0.22f, 1.0f};
constexpr int kHouseQueue = 900;
// The table stands before the stage, its top just above the bottom of the
// view; the director and the client sit behind it, seen from the chest up.
constexpr Vec3 kTableCentre{0.0f, -1.6f, -0.6f};
constexpr engine::Vec2 kTableSize{4.0f, 3.2f};
constexpr Vec3 kDirectorSeat{-0.8f, -0.8f, -0.25f};
constexpr Vec3 kClientSeat{0.8f, -0.8f, -0.25f};
// A little smaller than life, so the actor in the light stays the star.
constexpr float kSeatedScale = 0.82f;
// The right hire's burst, from above the actor's head on the mark: paper in
// the palette's bright colours, then a few sparkles that twinkle out.
constexpr Vec3 kCelebrationCentre{0.0f, 2.3f, 1.8f};
struct Burst {
    const char* name;
    const char* shader;
    engine::Color from, to;
    engine::FloatRange size, lifetime, speed;
    float gravity;
    int count;
};
constexpr Burst kBursts[] = {
    {"ConfettiWarm",
     kConfettiShader,
     {1.0f, 0.80f, 0.15f, 1.0f},
     {1.0f, 0.45f, 0.25f, 1.0f},
     {0.12f, 0.18f},
     {1.6f, 2.4f},
     {2.5f, 4.5f},
     0.3f,
     18},
    {"ConfettiPink",
     kConfettiShader,
     {0.98f, 0.35f, 0.60f, 1.0f},
     {0.70f, 0.40f, 0.95f, 1.0f},
     {0.12f, 0.18f},
     {1.6f, 2.4f},
     {2.5f, 4.5f},
     0.3f,
     18},
    {"ConfettiCool",
     kConfettiShader,
     {0.25f, 0.80f, 0.95f, 1.0f},
     {0.35f, 0.88f, 0.45f, 1.0f},
     {0.12f, 0.18f},
     {1.6f, 2.4f},
     {2.5f, 4.5f},
     0.3f,
     18},
    {"Sparkles",
     kSparkleShader,
     {1.0f, 1.0f, 0.85f, 1.0f},
     {1.0f, 0.85f, 0.35f, 1.0f},
     {0.16f, 0.28f},
     {0.6f, 1.1f},
     {1.0f, 2.5f},
     0.0f,
     12},
};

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
    o.setLocalPosition(centre);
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
            for (const engine::Ref<engine::ParticleSystem>& burstOf : celebration) {
                if (engine::ParticleSystem* p = burstOf.get()) {
                    p->emit(p->settings.maxParticles);
                }
            }
        }
    } else if (!decided && m_decided) {
        face(director.get(), kMouthRest, kBrowsRest);
        face(client.get(), kMouthRest, kBrowsRest);
        m_flashLeft = 0.0f;
    }
    m_decided = decided;

    // While the actor acts, with the camera at rest on the stage, the smiles
    // of a right hire are drawn ahead at the size the director and the
    // client rest at: that hire's first frame would draw both of them anew
    // (the frowns of a wrong one, as rare as a mistake, are left to draw
    // then, rather than hold their memory all level).
    const bool ahead = !decided && cameraOnStage();
    if (ahead != m_facesAhead) {
        m_facesAhead = ahead;
        using character_shader::Expression;
        const Expression none;
        if (Character_PropertyBlock* d = director.get()) {
            d->m_facesAhead = {ahead ? Expression{kMouthHappy, kBrowsRest} : none, none};
            d->UpdatePropertyBlocks();
        }
        if (Character_PropertyBlock* c = client.get()) {
            c->m_facesAhead = {ahead ? Expression{kMouthHappy, kBrowsRest} : none, none};
            c->UpdatePropertyBlocks();
        }
    }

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

bool StageReactions::cameraOnStage() const {
    const engine::Camera* cam = engine::Camera::main(engine());
    const auto* anim = cam != nullptr ? cam->object().getComponent<engine::Animator>() : nullptr;
    if (anim == nullptr) {
        return false;
    }
    const engine::AnimatorStateInfo info = anim->currentStateInfo(0);
    return info.isName("CameraToGamePlay") && info.normalizedTime >= 1.0f;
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
    for (engine::Ref<engine::ParticleSystem>& p : celebration) {
        remap(p);
    }
}

Character_PropertyBlock* buildTheatre(engine::Scene& scene, SceneObject& stage,
                                      SceneObject& backdropParent, SceneObject& director,
                                      const MakeCharacter& makeCharacter) {
    const Vec3 backdropAt = &backdropParent == &stage
                                ? kBackdropCentre
                                : kBackdropCentre - backdropParent.localPosition();
    scenery(scene, backdropParent, "Backdrop", kBackdropLayer, backdropAt, kBackdropSize,
            kBackdropQueue);
    director.setLocalPosition(kDirectorSeat);
    director.setLocalScale(Vec3(kSeatedScale));
    SceneObject& client = scene.createObject("ClientAtTable", &stage);
    client.setLocalPosition(kClientSeat);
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
    return clientLook;
}

void buildStage(engine::Scene& scene, SceneObject& stage, SceneObject& director,
                Character_PropertyBlock& directorLook, const MakeCharacter& makeCharacter) {
    // The painted backdrop hangs in the dark of a wide house that a finger
    // drags sideways behind the main menu (the scene switches the panning on
    // only there), gliding back to the middle when the finger lifts; the
    // table and the people in front of it stay, so the room is seen in
    // depth. RoomTranslate keeps its node at (x, 0, 30): the backdrop comes
    // forward from it by as much.
    SceneObject& room = scene.createObject("Room", &stage);
    room.setLocalPosition(RoomTranslate::kRestPosition);
    SceneObject& house = scene.createObject("House", &room);
    house.setLocalPosition(kHouseCentre - RoomTranslate::kRestPosition);
    house.setLocalScale(Vec3(kHouseSize, 1.0f));
    auto& dark = house.addComponent<engine::SpriteRenderer>();
    auto pixel = std::make_shared<engine::Texture>(1, 1);
    pixel->setName("House");
    pixel->fill(kHouseColor);
    pixel->apply();
    dark.sprite = std::make_shared<engine::Sprite>(
        engine::Sprite{.texture = pixel, .rect = {0, 0, 1, 1}, .pixelsPerUnit = 1.0f});
    dark.sharedMaterial = std::make_shared<engine::Material>("House", "Sprite");
    dark.sharedMaterial->setRenderQueue(kHouseQueue);
    room.addComponent<RoomTranslate>();
    Character_PropertyBlock* clientLook = buildTheatre(scene, stage, room, director, makeCharacter);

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

    SceneObject& celebration = scene.createObject("Celebration", &stage);
    celebration.setLocalPosition(kCelebrationCentre);
    std::vector<engine::Ref<engine::ParticleSystem>> bursts;
    for (const Burst& b : kBursts) {
        SceneObject& o = scene.createObject(b.name, &celebration);
        auto& p = o.addComponent<engine::ParticleSystem>();
        p.settings.startColor = {b.from, b.to};
        p.settings.startSize = b.size;
        p.settings.startLifetime = b.lifetime;
        p.settings.startSpeed = b.speed;
        p.settings.gravityModifier = b.gravity;
        p.settings.shapeRadius = 0.25f;
        p.settings.looping = false;
        p.settings.playOnAwake = false;
        p.settings.maxParticles = b.count;
        p.sharedMaterial = std::make_shared<engine::Material>(b.name, b.shader);
        bursts.emplace_back(&p);
    }

    // On the canvas, which is always live: a flash outlasts a window change.
    auto& reactions = canvas.addComponent<StageReactions>();
    reactions.celebration = std::move(bursts);
    reactions.director = &directorLook;
    reactions.client = clientLook;
    reactions.flash = &flash;
    reactions.flashGroup = &group;
}

}  // namespace casting::app
