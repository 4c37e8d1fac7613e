/*
 * Builds a demo scene out of engine objects and wires its input handlers. Small helpers create UI
 * elements and coloured boxes, createCharacter assembles a model from renderers, and applyLook
 * turns a ShaderLook into property blocks and visible parts. The stage actors carry a component
 * that calls applyLook on every update, while the photo subject changes only when a decision
 * button is pressed. A second camera films that subject into a texture which the clipboard image
 * displays. The handlers share one DemoScene through a raw pointer, so its heap address has to
 * stay valid as long as they can run.
 */
#include "platform_demo/demo_scene.h"

#include <array>
#include <cmath>
#include <string>

#include "draw/character_painter.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/touch.h"
#include "engine/trail.h"
#include "platform/cairo_renderer.h"
#include "shaders/character_shader.h"

namespace platform {

using engine::Color;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;

namespace {

namespace shader = character_shader;

// Keeps the two cameras apart: the main camera's mask leaves this layer out and the photo camera's
// mask holds nothing else. The photo subject has to be created on the same layer, or it drops out
// of its own photograph.
constexpr int kPhotoLayer = 5;

// Blinks now and then and keeps its look applied, as the acting behaviour
// does for the actor on stage.
class DemoActing : public engine::Component {
  public:
    // A copy of the references, so it drives the same scene objects as the entry in
    // DemoScene::actors.
    DemoCharacter character;
    // The base look, which update() never modifies. Since it is applied again on each update, a
    // lasting change to an actor has to be made here; a direct applyLook call on the character is
    // overwritten by the next update.
    ShaderLook look;
    // Seconds from the start of one blink to the start of the next. It is a divisor in update(),
    // so it must not be zero.
    float period = 3.0f;
    // Seconds added to the clock, so that actors sharing one clock do not blink and glance in
    // unison.
    float phase = 0.0f;

    void update() override {
        const double t = engine().clock().time() + phase;
        // Remainder of t within the period, found by cutting t / period down to a whole number.
        // With a period of 3, t = 7.05 gives 7.05 - 3 * 2 = 1.05, eyes open, and t = 6.05 gives
        // 0.05, which is under 0.12 and so a blink. This relies on t not being negative.
        const double inPeriod =
            t - period * static_cast<double>(static_cast<long long>(t / period));
        // Blink and gaze go into a copy; written into look itself, the first blink would stay on
        // through the look.blink test below.
        ShaderLook now = look;
        // The scared face keeps its eyes wide open.
        now.blink = look.blink || (look.eyebrowExpression != 3 && inPeriod < 0.12);
        // Glances in steps, as the crowd does, rather than a continuous drift.
        constexpr float kGaze[] = {0.0f, 0.6f, 0.0f, -0.6f};
        // Each entry holds for 1.5 seconds, so the whole cycle takes 6. For example t = 2 picks
        // index 1 (0.6), t = 5 picks index 3 (-0.6), and t = 6 is back at index 0.
        now.gazeX = kGaze[static_cast<std::size_t>(t / 1.5) % 4];
        applyLook(character, now);
    }
};

// Common base of the UI helpers: the object gets its RectTransform here, before picture() or
// label() adds the component that is drawn. Position and size are relative to the given parent,
// which is why children of the clipboard use small offsets.
engine::SceneObject& uiObject(engine::Scene& scene, engine::SceneObject& parent, std::string name,
                              Vec2 position, Vec2 size) {
    engine::SceneObject& o = scene.createObject(std::move(name), &parent);
    auto& rt = o.addComponent<engine::RectTransform>();
    rt.anchoredPosition = position;
    rt.sizeDelta = size;
    return o;
}

// The sprite is set by name only. An image that shows a texture instead, such as the photo, is
// built directly on uiObject().
engine::Image& picture(engine::Scene& scene, engine::SceneObject& parent, std::string name,
                       std::string sprite, Vec2 position, Vec2 size) {
    engine::SceneObject& o = uiObject(scene, parent, std::move(name), position, size);
    auto& img = o.addComponent<engine::Image>();
    img.sprite.name = std::move(sprite);
    return img;
}

engine::RichText& label(engine::Scene& scene, engine::SceneObject& parent, std::string text,
                        Vec2 position, Vec2 size, float fontSize, Color color) {
    engine::SceneObject& o = uiObject(scene, parent, "Label", position, size);
    auto& t = o.addComponent<engine::RichText>();
    t.setFontSize(fontSize);
    t.setText(std::move(text));
    t.color = color;
    // Labels sit on top of buttons, as with YES and NO, and must not take the press meant for the
    // button below.
    t.raycastTarget = false;
    return t;
}

// The Button goes on the same object as its Image. Later code relies on this when it fetches the
// Image from a button's object and uses it without a null check.
engine::Button& button(engine::Scene& scene, engine::SceneObject& parent, std::string name,
                       std::string sprite, Vec2 position, Vec2 size) {
    engine::Image& img = picture(scene, parent, std::move(name), std::move(sprite), position, size);
    return img.object().addComponent<engine::Button>();
}

// Makes a new material on each call, so recolouring one box leaves the others as they are.
std::shared_ptr<engine::Material> material(std::string name, Color c) {
    auto m = std::make_shared<engine::Material>(std::move(name), "Standard");
    m->setColor(c);
    return m;
}

engine::Renderer& box(engine::Scene& scene, engine::SceneObject* parent, std::string name,
                      Vec3 position, Vec3 size, Color c, engine::MeshShape shape) {
    engine::SceneObject& o = scene.createObject(std::move(name), parent);
    o.setLocalPosition(position);
    auto& r = o.addComponent<engine::Renderer>();
    r.shape = shape;
    r.size = size;
    // The name is read back from the object because the parameter was moved from when the object
    // was created.
    r.sharedMaterial = material(o.name(), c);
    return r;
}

// Five fixed looks, worked out at compile time, so ShaderLook and Color have to stay usable in
// constant expressions. Actors take them by index, and the clipboard cycles through them.
constexpr std::array<ShaderLook, 5> kCast = [] {
    std::array<ShaderLook, 5> cast{};
    const std::array<Color, 5> skins = {
        Color{0.99f, 0.89f, 0.81f, 1}, Color{0.84f, 0.60f, 0.43f, 1}, Color{0.96f, 0.82f, 0.69f, 1},
        Color{0.48f, 0.27f, 0.16f, 1}, Color{0.73f, 0.48f, 0.31f, 1}};
    const std::array<Color, 5> hairs = {
        Color{0.15f, 0.10f, 0.08f, 1}, Color{0.85f, 0.65f, 0.30f, 1}, Color{0.55f, 0.20f, 0.10f, 1},
        Color{0.10f, 0.08f, 0.08f, 1}, Color{0.60f, 0.60f, 0.62f, 1}};
    for (int i = 0; i < 5; ++i) {
        ShaderLook& l = cast[static_cast<std::size_t>(i)];
        l.skin = skins[static_cast<std::size_t>(i)];
        l.hair = hairs[static_cast<std::size_t>(i)];
        // The indices are spread with different remainders so that neighbours differ in several
        // features. For i = 3 this gives eye shape 3, eyebrow type 0, nose 3, hair 0 and a female;
        // i = 4 wraps to nose 0, is bald and is male. Fields not set here keep the ShaderLook
        // defaults.
        l.eyeShape = i;
        l.eyebrowType = (i + 2) % 5;
        l.noseStyle = i % 4;
        l.hairStyle = i == 4 ? -1 : i % 3;
        l.male = i % 2 == 0;
    }
    return cast;
}();

}  // namespace

// Creates the objects but chooses no look: colours, face and the visible nose and hair come from
// applyLook, which should follow before the character is shown. The position is that of the feet.
DemoCharacter createCharacter(engine::Scene& scene, engine::SceneObject* parent, Vec3 position,
                              int layer) {
    // The three materials are shared by all characters and live until the program ends. Anything
    // that differs between characters therefore has to go through property blocks; a colour set on
    // one of these materials would show on everybody.
    static const auto body = std::make_shared<engine::Material>("Character", "Character");
    static const auto nose = std::make_shared<engine::Material>("Nose", "Character/Nose");
    static const auto hair = std::make_shared<engine::Material>("Hair", "Character/Hair");
    DemoCharacter c;
    engine::SceneObject& root = scene.createObject("Character", parent);
    root.setLocalPosition(position);
    auto& b = root.addComponent<engine::Renderer>();
    b.shape = engine::MeshShape::Character;
    b.size = Vec3(0.8f, 1.6f, 0.3f);
    // Half the height of 1.6, so the bounds run from y = 0 at the root to y = 1.6.
    b.center = Vec3(0.0f, 0.8f, 0.0f);
    b.sharedMaterial = body;
    b.layerMask = engine::layerBit(layer);
    c.root = &root;
    c.body = &b;
    // Nose and hair parts are children of the root, so they move with the body, and they take the
    // same layer so that one camera sees the complete character.
    auto part = [&](const std::string& name, const std::shared_ptr<engine::Material>& m) {
        engine::SceneObject& o = scene.createObject(name, &root);
        auto& r = o.addComponent<engine::Renderer>();
        r.shape = engine::MeshShape::Character;
        r.size = Vec3(0.2f);
        r.center = Vec3(0.0f, 1.3f, 0.0f);
        r.sharedMaterial = m;
        r.layerMask = engine::layerBit(layer);
        return engine::Ref<engine::Renderer>(&r);
    };
    // The position in the vector is the style number that applyLook compares with noseStyle, so
    // the order of creation matters. The same holds for the hairs below.
    for (int i = 0; i < 4; ++i) {
        c.noses.push_back(part("Nose" + std::to_string(i), nose));
    }
    for (int i = 0; i < 3; ++i) {
        c.hairs.push_back(part("Hair" + std::to_string(i), hair));
    }
    return c;
}

// Writes the complete look each time, so nothing carries over from the one before. The block is a
// single static object, so calls must not overlap on different threads.
void applyLook(DemoCharacter& c, const ShaderLook& look) {
    // One block refilled for every renderer: renderers copy it, and a kept
    // block does not allocate once it has held these names.
    static engine::PropertyBlock block;
    if (c.body) {
        block.clear();
        block.setColor(shader::kSkinColor, look.skin);
        block.setColor(shader::kBlushOverlayColor, look.blush);
        block.setColor(shader::kIrisColor, look.iris);
        // Eyebrows have no colour of their own in ShaderLook; they follow the hair.
        block.setColor(shader::kEyebrowsColor, look.hair);
        shader::writeFace(block, shader::Face{.eyeShape = look.eyeShape,
                                              .blink = look.blink,
                                              .gazeX = look.gazeX,
                                              .gazeY = look.gazeY,
                                              .male = look.male,
                                              .mouth = look.mouth,
                                              .eyebrowType = look.eyebrowType,
                                              .eyebrowExpression = look.eyebrowExpression,
                                              .drunk = look.drunk});
        c.body->setPropertyBlock(block);
    }
    for (std::size_t i = 0; i < c.noses.size(); ++i) {
        if (c.noses[i]) {
            // Exactly the part whose index equals the style is switched on. A style outside the
            // range matches none and hides them all, which is how hairStyle -1 makes a bald head.
            c.noses[i]->object().setActive(static_cast<int>(i) == look.noseStyle);
            // Clearing first keeps the face parameters written for the body out of the nose's
            // block.
            block.clear();
            block.setColor(shader::kMainColor, look.drunk ? look.drunkNose : look.skin);
            c.noses[i]->setPropertyBlock(block);
        }
    }
    for (std::size_t i = 0; i < c.hairs.size(); ++i) {
        if (c.hairs[i]) {
            c.hairs[i]->object().setActive(static_cast<int>(i) == look.hairStyle);
            block.clear();
            block.setColor(shader::kMainColor, look.hair);
            c.hairs[i]->setPropertyBlock(block);
        }
    }
}

std::unique_ptr<DemoScene> buildDemoScene(engine::Engine& engine,
                                          std::shared_ptr<engine::AudioClip> musicClip) {
    auto demo = std::make_unique<DemoScene>();
    // The handlers below capture this plain pointer because the unique_ptr itself is handed to the
    // caller. Moving the unique_ptr does not move the DemoScene, so the pointer stays good until
    // the demo is destroyed.
    DemoScene* d = demo.get();
    engine::Scene& scene = engine.createScene("demo");
    engine.setActiveScene(scene);

    // ---- the stage ----
    engine::SceneObject& camObject = scene.createObject("Main Camera");
    camObject.setLocalPosition(Vec3(0.0f, 0.75f, -8.5f));
    auto& cam = camObject.addComponent<engine::Camera>();
    cam.isMain = true;
    cam.fieldOfView = 50.0f;
    cam.backgroundColor = Color{0.20f, 0.12f, 0.28f, 1.0f};
    cam.cullingMask = ~engine::layerBit(kPhotoLayer);
    d->mainCamera = &cam;

    box(scene, nullptr, "Back wall", Vec3(0, 2, 3), Vec3(14, 10, 0.2f),
        Color{0.42f, 0.25f, 0.45f, 1}, engine::MeshShape::Box);
    box(scene, nullptr, "Floor", Vec3(0, -0.5f, 0), Vec3(14, 1, 7), Color{0.62f, 0.40f, 0.24f, 1},
        engine::MeshShape::Box);
    for (float x : {-2.6f, 2.6f}) {
        box(scene, nullptr, "Curtain", Vec3(x, 2, 1.5f), Vec3(1.2f, 6, 0.3f),
            Color{0.75f, 0.10f, 0.16f, 1}, engine::MeshShape::Box);
    }

    for (int i = 0; i < 5; ++i) {
        // Places the five actors at x = -1.9, -0.95, 0, 0.95 and 1.9. They use the default layer
        // 0, which the main camera sees and the photo camera does not.
        DemoCharacter c = createCharacter(scene, nullptr, Vec3(-1.9f + 0.95f * i, 0.0f, 0.0f));
        ShaderLook look = kCast[static_cast<std::size_t>(i)];
        // Actor 0 stays neutral; actors 1 to 4 take emotions 0 to 3, hence the i - 1. Only mouth,
        // eyebrow expression and blink are replaced, so the person remains the one from kCast.
        if (i > 0) {
            const draw::EmotionLook e = draw::emotionLook(i - 1);
            look.mouth = e.mouth;
            look.eyebrowExpression = e.eyebrowExpression;
            look.blink = e.blink;
        }
        // Applied at once so that the actor is already dressed before its acting component first
        // updates.
        applyLook(c, look);
        auto& acting = c.root->addComponent<DemoActing>();
        acting.character = c;
        acting.look = look;
        // Offsets of 0, 0.7, 1.4, 2.1 and 2.8 seconds all lie within the 3 second blink period, so
        // no two actors start a blink together.
        acting.phase = 0.7f * static_cast<float>(i);
        d->actors.push_back(c);
    }

    // A label in the 3D scene, above the stage.
    engine::SceneObject& sign = scene.createObject("Sign");
    sign.setLocalPosition(Vec3(0.0f, 2.4f, 0.5f));
    auto& signText = sign.addComponent<engine::WorldText>();
    signText.setFontSize(0.35f);
    signText.setText("<b>CASTING</b> <color=yellow>today</color>");

    // The finger trail follows the touch through the 3D scene.
    engine::SceneObject& trailObject = scene.createObject("Trail");
    auto& trail = trailObject.addComponent<engine::TrailRenderer>();
    // Together with the width and the gradient this shapes the tail: over 0.35 seconds it narrows
    // from 0.12 to nothing, turns from white to light blue and fades from opaque to transparent.
    trail.time = 0.35f;
    trail.startWidth = 0.12f;
    trail.endWidth = 0.0f;
    trail.minVertexDistance = 0.02f;
    trail.colorGradient = engine::Gradient(
        {{Color{1, 1, 1, 1}, 0.0f}, {Color{0.3f, 0.9f, 1, 1}, 1.0f}}, {{1.0f, 0.0f}, {0.0f, 1.0f}});
    trail.sharedMaterial = material("Trail", Color{1, 1, 1, 1});
    d->trailObject = &trailObject;

    // ---- the photo stage, far off and on its own layer ----
    engine::SceneObject& photoStage = scene.createObject("Photo stage");
    photoStage.setLocalPosition(Vec3(100, 0, 0));
    // Subject and camera are both children of the photo stage, so their positions are relative to
    // it and the stage can be moved without spoiling the framing.
    d->photoSubject = createCharacter(scene, &photoStage, Vec3(0), kPhotoLayer);
    applyLook(d->photoSubject, kCast[1]);
    engine::SceneObject& photoCamObject = scene.createObject("Photo camera", &photoStage);
    // At a distance of 1.3 a 40 degree view spans about 2 * 1.3 * tan(20°) = 0.95 units. Centred
    // on y = 1.12 that covers roughly 0.65 to 1.59, the upper part of a 1.6 tall character.
    photoCamObject.setLocalPosition(Vec3(0.0f, 1.12f, -1.3f));
    auto& photoCam = photoCamObject.addComponent<engine::Camera>();
    photoCam.fieldOfView = 40.0f;
    photoCam.cullingMask = engine::layerBit(kPhotoLayer);
    photoCam.backgroundColor = Color{0.70f, 0.85f, 0.95f, 1.0f};
    d->photoTexture =
        std::make_shared<engine::RenderTexture>(128, 128, engine::TextureFormat::RGB24);
    d->photoTexture->setName("photo");
    // The camera and the clipboard image share this texture, so a new look on the subject reaches
    // the clipboard without any change to the image.
    photoCam.targetTexture = d->photoTexture;
    d->photoCamera = &photoCam;

    // ---- the UI ----
    engine::SceneObject& canvasObject = scene.createObject("Canvas");
    d->canvas = &canvasObject.addComponent<engine::Canvas>();
    canvasObject.addComponent<engine::RectTransform>();

    d->levelLabel = &label(scene, canvasObject,
                           "LEVEL <size=90><b>3</b></size><br><size=44><color=#FFD54F>Cast the "
                           "happy one, no women, over 30!</color></size>",
                           Vec2(0, 830), Vec2(900, 200), 60, Color{1, 1, 1, 1});

    engine::Button& music =
        button(scene, canvasObject, "Music", "icon_music_on", Vec2(-450, 860), Vec2(110, 110));
    d->musicButton = &music;
    engine::SceneObject& musicObject = scene.createObject("Music source", &camObject);
    auto& source = musicObject.addComponent<engine::AudioSource>(musicClip);
    source.setLoop(true);
    d->music = &source;

    // The level grid.
    for (int i = 0; i < 4; ++i) {
        // Only the first level is open; it gets a number and stars, the others a lock. The buttons
        // stand at x = -390, -130, 130 and 390.
        const bool unlocked = i == 0;
        const Vec2 at(-390.0f + 260.0f * i, 590.0f);
        engine::Button& b = button(scene, canvasObject, "Level " + std::to_string(i + 1),
                                   unlocked ? "ui_button" : "ui_button_locked", at, Vec2(210, 210));
        b.interactable = unlocked;
        d->levelButtons.push_back(&b);
        if (unlocked) {
            label(scene, b.object(), "<b>" + std::to_string(i + 1) + "</b>", Vec2(0, 20),
                  Vec2(200, 120), 90, Color{1, 1, 1, 1});
            // Three stars at x = -60, 0 and 60, the first two filled. They ignore touches so that
            // a press on them still reaches the level button.
            for (int s = 0; s < 3; ++s) {
                picture(scene, b.object(), "Star", s < 2 ? "icon_star" : "icon_star_empty",
                        Vec2(-60.0f + 60.0f * s, -60), Vec2(56, 56))
                    .raycastTarget = false;
            }
        } else {
            picture(scene, b.object(), "Lock", "icon_lock", Vec2(0, 0), Vec2(110, 110))
                .raycastTarget = false;
        }
    }

    // The clipboard with the candidate's photograph, gender and age.
    engine::Image& board =
        picture(scene, canvasObject, "Clipboard", "ui_clipboard", Vec2(-250, -560), Vec2(470, 620));
    engine::SceneObject& photoObject =
        uiObject(scene, board.object(), "Photo", Vec2(0, 70), Vec2(320, 320));
    auto& photo = photoObject.addComponent<engine::Image>();
    photo.sprite.texture = d->photoTexture;
    d->photo = &photo;
    // 16 units larger than the photo at the same centre, so it reaches 8 units past each edge.
    picture(scene, board.object(), "Frame", "ui_photo_frame", Vec2(0, 70), Vec2(336, 336))
        .raycastTarget = false;
    // Female to agree with kCast[1], the look the photo subject starts with.
    d->genderIcon = &picture(scene, board.object(), "Gender", "icon_gender_female",
                             Vec2(-110, -200), Vec2(100, 100));
    d->ageLabel = &label(scene, board.object(), "<size=44>AGE</size><br><b>27</b>", Vec2(80, -200),
                         Vec2(200, 140), 64, Color{0.15f, 0.12f, 0.2f, 1});

    // The client's rules.
    engine::Image& bubble =
        picture(scene, canvasObject, "Bubble", "ui_bubble", Vec2(290, -420), Vec2(420, 260));
    // The rule icons are fixed pictures: the decision handler neither reads nor changes them.
    picture(scene, bubble.object(), "Emotion", "icon_emotion_joy", Vec2(-120, 20), Vec2(110, 110));
    picture(scene, bubble.object(), "No women", "icon_gender_no_female", Vec2(0, 20),
            Vec2(110, 110));
    picture(scene, bubble.object(), "Age", "icon_age_more_than", Vec2(100, 20), Vec2(80, 80));
    label(scene, bubble.object(), "<b>30</b>", Vec2(172, 20), Vec2(64, 80), 40,
          Color{0.15f, 0.12f, 0.2f, 1});

    // Decisions.
    engine::Button& no =
        button(scene, canvasObject, "No", "ui_button", Vec2(160, -800), Vec2(220, 120));
    no.object().getComponent<engine::Image>()->color = Color{1.0f, 0.55f, 0.55f, 1};
    label(scene, no.object(), "<b>NO</b>", Vec2(0, 0), Vec2(200, 100), 56, Color{1, 1, 1, 1});
    engine::Button& yes =
        button(scene, canvasObject, "Yes", "ui_button", Vec2(420, -800), Vec2(220, 120));
    yes.object().getComponent<engine::Image>()->color = Color{0.6f, 1.0f, 0.6f, 1};
    label(scene, yes.object(), "<b>YES</b>", Vec2(0, 0), Vec2(200, 100), 56, Color{1, 1, 1, 1});
    d->yesButton = &yes;
    d->noButton = &no;

    // Each decision shows the next candidate on the clipboard.
    auto next = [d]() {
        ++d->presses;
        // The + 1 continues from kCast[1], shown at the start: press 1 gives entry 2, press 4
        // wraps to entry 0.
        ShaderLook look = kCast[static_cast<std::size_t>((d->presses + 1) % 5)];
        // Replaces the eye shape from the cast: press 1 gives 3, press 2 gives 1. Both this and
        // the cast index repeat after five presses, so the same five faces come round.
        look.eyeShape = (d->presses * 3) % 5;
        applyLook(d->photoSubject, look);
        if (d->genderIcon) {
            d->genderIcon->sprite.name = look.male ? "icon_gender_male" : "icon_gender_female";
        }
        if (d->ageLabel) {
            // Ages stay between 20 and 69: press 7 gives 20 + 49 = 69, press 8 gives 20 + 56 % 50
            // = 26. The markup has to match that of the label's first text, since the whole string
            // is replaced.
            d->ageLabel->setText("<size=44>AGE</size><br><b>" +
                                 std::to_string(20 + (d->presses * 7) % 50) + "</b>");
        }
    };
    yes.clicked = next;
    no.clicked = next;
    music.clicked = [d]() {
        if (!d->music || !d->musicButton) {
            return;
        }
        auto* img = d->musicButton->object().getComponent<engine::Image>();
        if (d->music->isPlaying()) {
            d->music->pause();
            img->sprite.name = "icon_music_off";
        } else {
            // A paused source is resumed to carry on where it stopped; one that is neither playing
            // nor paused, as before the first press, is started with play().
            if (d->music->isPaused()) {
                d->music->resume();
            } else {
                d->music->play();
            }
            img->sprite.name = "icon_music_on";
        }
    };

    // The trail follows the finger at the actors' depth.
    engine::TouchInput& touch = engine::TouchInput::of(engine);
    // One handler serves start, hold and end, so the trail object is placed from the first contact
    // through to the point where the finger lifts.
    auto follow = [d](const engine::TouchEvent& e) {
        if (d->trailObject) {
            d->trailObject->setPosition(e.worldPoint(6.0f));
        }
    };
    d->subscriptions.push_back(touch.touchStart.subscribe(follow));
    d->subscriptions.push_back(touch.touchHeld.subscribe(follow));
    d->subscriptions.push_back(touch.touchEnd.subscribe(follow));
    return demo;
}

}  // namespace platform
