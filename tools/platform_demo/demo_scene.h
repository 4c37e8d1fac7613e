#pragma once

#include <memory>
#include <vector>

#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/ref.h"
#include "engine/render.h"
#include "engine/touch.h"
#include "engine/ui.h"
#include "platform/cairo_renderer.h"

namespace platform {

// The character shader's parameters for one look, as indices, which the demo
// and the tests write with the game's own encoding (shaders/character_shader.h).
struct ShaderLook {
    engine::Color skin{0.96f, 0.82f, 0.69f, 1.0f};
    engine::Color blush{0.93f, 0.60f, 0.55f, 1.0f};
    engine::Color iris{0.30f, 0.45f, 0.75f, 1.0f};
    engine::Color hair{0.35f, 0.20f, 0.10f, 1.0f};
    engine::Color drunkNose{0.85f, 0.25f, 0.25f, 1.0f};
    int eyeShape = 1;
    int mouth = 0;
    int eyebrowType = 0;
    int eyebrowExpression = 0;
    bool blink = false;
    float gazeX = 0.0f;
    float gazeY = 0.0f;
    bool male = true;
    bool drunk = false;
    int noseStyle = 0;
    int hairStyle = 0;  // -1 bald
};

// A character model: the body renderer on the root, one child renderer per
// nose style ("Nose0".."Nose3") and hair style ("Hair0".."Hair2"), of which
// the look's are shown.
struct DemoCharacter {
    engine::Ref<engine::SceneObject> root;
    engine::Ref<engine::Renderer> body;
    std::vector<engine::Ref<engine::Renderer>> noses;
    std::vector<engine::Ref<engine::Renderer>> hairs;
};

DemoCharacter createCharacter(engine::Scene& scene, engine::SceneObject* parent,
                              engine::Vec3 position, int layer = 0);
void applyLook(DemoCharacter& character, const ShaderLook& look);

// A small scene that shows what the front end draws: a stage with a neutral
// actor and the four acting emotions, a photo stage filmed into a 128 x 128
// render texture and shown on a clipboard with a gender symbol and the age,
// the rule icons, a rich-text level label, YES/NO buttons, a level grid with
// locked and unlocked buttons and stars, a music button and a finger trail.
struct DemoScene {
    std::vector<DemoCharacter> actors;  // neutral, sad, joy, scared, anger
    DemoCharacter photoSubject;
    std::shared_ptr<engine::RenderTexture> photoTexture;
    engine::Ref<engine::Camera> mainCamera;
    engine::Ref<engine::Camera> photoCamera;
    engine::Ref<engine::Canvas> canvas;
    engine::Ref<engine::RichText> levelLabel;
    engine::Ref<engine::Image> photo;
    engine::Ref<engine::Image> genderIcon;
    engine::Ref<engine::RichText> ageLabel;
    std::vector<engine::Ref<engine::Button>> levelButtons;  // first unlocked, the rest locked
    engine::Ref<engine::Button> yesButton;
    engine::Ref<engine::Button> noButton;
    engine::Ref<engine::Button> musicButton;
    engine::Ref<engine::AudioSource> music;
    engine::Ref<engine::SceneObject> trailObject;
    int presses = 0;  // YES/NO presses, for tests
    // The trail's touch handlers; the buttons' handlers also point here, so
    // the demo must outlive the frames that may press them.
    std::vector<engine::TouchSubscription> subscriptions;
};

// Builds the demo in a new scene of `engine`. The music source gets `music`
// when given (it is not started).
std::unique_ptr<DemoScene> buildDemoScene(engine::Engine& engine,
                                          std::shared_ptr<engine::AudioClip> music = nullptr);

}  // namespace platform
