#include "shell/room_translate.h"

#include <algorithm>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/render.h"
#include "engine/scene_object.h"

namespace casting {

namespace {
// Touches are read at this distance in front of the camera.
constexpr float kTouchDepth = 10.0f;
constexpr char kMoveToCenter[] = "MoveToCenter";
}  // namespace

void RoomTranslate::registerOperations() {
    addOperation(kMoveToCenter, &RoomTranslate::MoveToCenter);
}

void RoomTranslate::start() {
    engine::SceneObject* backdrop = object().child(0);
    auto* sprite = backdrop != nullptr ? backdrop->getComponent<engine::SpriteRenderer>() : nullptr;
    engine::Camera* camera = engine::Camera::main(engine());
    if (sprite == nullptr || camera == nullptr) {
        engine::Log::configError("RoomTranslate: '" + object().name() +
                                 "' needs a sprite on its first child and a main camera; the limit "
                                 "stays " +
                                 std::to_string(limit));
        return;
    }
    const float w = sprite->worldBounds().size.x;
    const float s =
        camera->screenToWorldPoint({camera->pixelSize().x, 0.0f, backdrop->position().z}).x;
    limit = 0.5f * w + 2.0f * s;
}

void RoomTranslate::onEnable() {
    engine::TouchInput& input = engine::TouchInput::of(engine());
    input.touchStart.subscribe(*this, &RoomTranslate::TouchStart);
    input.touchHeld.subscribe(*this, &RoomTranslate::TouchDown);
    input.touchEnd.subscribe(*this, &RoomTranslate::TouchUp);
}

void RoomTranslate::onDisable() {
    cancelInvoke();
    object().setPosition(kRestPosition);
    m_dragging = false;
    unsubscribe();
}

void RoomTranslate::onDestroy() {
    unsubscribe();
}

void RoomTranslate::unsubscribe() {
    engine::TouchInput& input = engine::TouchInput::of(engine());
    input.touchStart.unsubscribe(*this, &RoomTranslate::TouchStart);
    input.touchHeld.unsubscribe(*this, &RoomTranslate::TouchDown);
    input.touchEnd.unsubscribe(*this, &RoomTranslate::TouchUp);
}

void RoomTranslate::TouchStart(const engine::TouchEvent& gesture) {
    m_dragging = false;
    if (gesture.overUi) {
        return;
    }
    m_dragging = true;
    iPosX = -gesture.worldPoint(kTouchDepth).x - fPosX;
}

void RoomTranslate::TouchDown(const engine::TouchEvent& gesture) {
    if (gesture.overUi || !m_dragging) {
        return;
    }
    posx = gesture.worldPoint(kTouchDepth).x;
    object().setLocalPosition(
        {std::clamp(-posx - iPosX, -limit, limit), kRestPosition.y, kRestPosition.z});
}

void RoomTranslate::TouchUp(const engine::TouchEvent& gesture) {
    // A drag that ends over a button still ends: skipping it would park the
    // backdrop with a stale fPosX, and the next drag would jump.
    if (!m_dragging) {
        return;
    }
    (void)gesture;
    m_dragging = false;
    fPosX = object().localPosition().x;
    cancelInvoke(kMoveToCenter);
    invokeRepeating(kMoveToCenter, 0.0f, 0.02f);
}

void RoomTranslate::MoveToCenter() {
    const engine::Vec3 local = object().localPosition();
    const float dt = engine().clock().deltaTime();
    const engine::Vec3 next = engine::slerpVector(local, kRestPosition, speed * dt);
    // Closing a fraction of the angle never reaches exactly 0 in floats: it
    // stalls on a denormal. A step that no longer moves x ends the glide too,
    // or it would repeat for ever.
    const bool stalled = next.x == local.x && dt > 0.0f;
    if (engine::approximately(local.x, 0.0f) || stalled) {
        object().setLocalPosition(kRestPosition);
        fPosX = 0.0f;
        cancelInvoke(kMoveToCenter);
        return;
    }
    object().setLocalPosition(next);
    fPosX = next.x;
}

}  // namespace casting
