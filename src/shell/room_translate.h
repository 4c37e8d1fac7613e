#pragma once

#include "engine/component.h"
#include "engine/touch.h"

namespace casting {

// Lets the player drag a wide backdrop sideways within limits; on release it
// glides back to the centre. Sits on the backdrop's node, whose first child
// carries the backdrop's sprite. Touches that start on UI are ignored.
class RoomTranslate : public engine::Component {
  public:
    static constexpr engine::Vec3 kRestPosition{0.0f, 0.0f, 30.0f};

    float limit = 6.5f;

    void TouchStart(const engine::TouchEvent& gesture);
    void TouchDown(const engine::TouchEvent& gesture);
    void TouchUp(const engine::TouchEvent& gesture);
    // One glide step, called repeatedly by name.
    void MoveToCenter();

    void start() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

  protected:
    void registerOperations() override;

  private:
    void unsubscribe();

    float iPosX = 0.0f;
    float posx = 0.0f;
    float fPosX = 0.0f;
    float speed = 2.0f;
    // Whether the touch in progress started on the backdrop. Its held and end
    // events only count then, so a touch that began on a button never moves
    // the backdrop with an offset left from an earlier drag.
    bool m_dragging = false;
};

}  // namespace casting
