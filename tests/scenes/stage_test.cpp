/*
 * Plays the shipped game up to its on-stage phase and checks what a player would see there: who is
 * in view, what is drawn in front of what, how actors walk on and off, and how the room reacts to
 * a hire. The fixture's render backend records the main camera's draw list instead of painting,
 * while a swipe driver makes the decisions. Tests step the engine frame by frame, then read that
 * list or project renderer bounds to screen pixels. The list describes the latest recorded frame,
 * so a step must come before it is read.
 */
#include "scenes/stage.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "characters/character_property_block.h"
#include "draw/stage_painter.h"
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "input/swipe_driver.h"
#include "menus/scr_ui_manager.h"
#include "runner/game_runner.h"

namespace casting::app {
namespace {

// Keeps, for each frame, the order in which the main camera draws to the screen.
class DrawOrder : public engine::RenderBackend {
  public:
    explicit DrawOrder(std::vector<engine::Renderer*>& out) : m_out(out) {}
    void renderCamera(const engine::Camera& camera, engine::Texture* target,
                      std::span<const engine::DrawItem> items) override {
        // Cameras that draw into a texture, or that are not the main one, are skipped; otherwise
        // their items would replace the list the tests read.
        if (target != nullptr || !camera.isMain) {
            return;
        }
        m_out.clear();
        for (const engine::DrawItem& item : items) {
            m_out.push_back(item.renderer);
        }
    }

  private:
    std::vector<engine::Renderer*>& m_out;
};

// The shipped game, level 3, every candidate accepted, played up to the
// first actor acting on stage with the camera at rest.
class Stage : public ::testing::Test {
  protected:
    void SetUp() override {
        const AssetsLoad load = loadGameAssets(defaultDataDir());
        ASSERT_TRUE(load) << load.error;
        GameSession::Settings settings;
        settings.seed = 5;
        settings.assets = load.value;
        settings.store = std::make_unique<engine::MemoryStore>();
        settings.backend = std::make_unique<DrawOrder>(drawn);
        session = std::make_unique<GameSession>(std::move(settings));
        ASSERT_TRUE(session->boot());
        game = session->engine().activeScene();
        driver = std::make_unique<SwipeDriver>(e());
        SCR_UIManager::instance->SetLevel(3);
        // Runs for at most 3600 frames. A ready swipe in the clipboard phase accepts the
        // candidate; the first one outside that phase ends the loop before swiping, since a swipe
        // there would already judge the actor on stage.
        for (int frames = 0; frames < 60 * 60; ++frames) {
            e().step();
            if (!driver->readyForSwipe(e())) {
                continue;
            }
            if (!InputManager::isClipboard) {
                break;
            }
            driver->swipe(true);
        }
        ASSERT_FALSE(InputManager::isClipboard);
        ASSERT_TRUE(SwipeDriver::actorOnStageActing());
        e().stepFrames(30);
    }
    engine::Engine& e() { return session->engine(); }
    GameManager& gm() { return *GameManager::instance; }

    engine::SceneObject& find(const std::string& name) {
        engine::SceneObject* o = game->find(name);
        if (o == nullptr) {
            // Thrown rather than asserted, because GoogleTest's fatal assertions need a function
            // that returns void. The exception is reported as a failure of the test.
            throw std::runtime_error("no object " + name);
        }
        return *o;
    }
    // The body renderer of a character holder's model that is shown.
    engine::Renderer& body(engine::SceneObject& holder) {
        for (engine::SceneObject* model : holder.children()) {
            if (model->activeSelf()) {
                if (auto* r = model->getComponent<engine::Renderer>()) {
                    return *r;
                }
            }
        }
        throw std::runtime_error("no shown model under " + holder.name());
    }
    // Follows the current index: once the game moves on to the next actor, the same call returns a
    // different renderer. Keep the reference from an earlier call to go on watching the actor who
    // leaves.
    engine::Renderer& actorOnStage() {
        return body(*gm().actorParent->child(static_cast<std::size_t>(GameManager::currentActor)));
    }
    // Position in the recorded draw list, where a smaller number is drawn earlier, or -1 when the
    // renderer was not drawn. Since -1 is less than any real position, check for it before
    // comparing order.
    std::ptrdiff_t drawIndex(const engine::Renderer& r) const {
        const auto it = std::find(drawn.begin(), drawn.end(), &r);
        return it == drawn.end() ? -1 : it - drawn.begin();
    }
    // The figure's left and right edges on the screen, in pixels.
    struct Extent {
        float left = 0.0f;
        float right = 0.0f;
        float centre() const { return (left + right) * 0.5f; }
    };
    // Projects the eight corners of the bounding box and keeps the outermost x values, as which
    // corner lies furthest out depends on the camera's angle. The bits of i choose max or min for
    // each axis: i = 5 takes max x, min y and max z.
    Extent extentOf(const engine::Renderer& r) {
        const engine::Camera& camera = *engine::Camera::main(e());
        const engine::Bounds b = r.worldBounds();
        Extent x{1e9f, -1e9f};
        for (int i = 0; i < 8; ++i) {
            const engine::Vec3 c((i & 1) != 0 ? b.max().x : b.min().x,
                                 (i & 2) != 0 ? b.max().y : b.min().y,
                                 (i & 4) != 0 ? b.max().z : b.min().z);
            const float sx = camera.worldToScreenPoint(c).x;
            x.left = std::min(x.left, sx);
            x.right = std::max(x.right, sx);
        }
        return x;
    }
    // True while a part of the figure's width is on the screen: edges at -40 and 10 count, edges
    // at -40 and -5 do not. Height and depth are not looked at.
    bool inView(const engine::Renderer& r) {
        const Extent x = extentOf(r);
        const auto width = static_cast<float>(e().findService<engine::Screen>()->width);
        return r.isActiveAndEnabled() && x.right > 0.0f && x.left < width;
    }
    // Steps until the level is decided, swiping whenever the driver is ready. With the correct
    // actor at index 2, a right hire swipes no, no, yes, while a wrong hire says yes to index 0.
    // If the correct actor is at index 0, a wrong hire rejects that one and takes the next.
    void decide(bool wrongHire) {
        for (int frames = 0; frames < 60 * 30 && !gm().levelDecided(); ++frames) {
            if (driver->readyForSwipe(e())) {
                const bool isRight = GameManager::currentActor == gm().correctActorIndex;
                driver->swipe(wrongHire ? !isRight : isRight);
            }
            e().step();
        }
        ASSERT_TRUE(gm().levelDecided());
        ASSERT_EQ(GameManager::currentActor != gm().correctActorIndex, wrongHire);
    }

    // Declared before the session so that it is destroyed after it: the backend handed to the
    // session holds a reference to this vector.
    std::vector<engine::Renderer*> drawn;
    std::unique_ptr<GameSession> session;
    std::unique_ptr<SwipeDriver> driver;
    engine::Scene* game = nullptr;
};

TEST_F(Stage, TheDirectorAndTheClientSitInTheCastingView) {
    const engine::Camera& camera = *engine::Camera::main(e());
    const engine::Screen& screen = *e().findService<engine::Screen>();
    for (engine::SceneObject* holder : {gm().director.get(), &find("ClientAtTable")}) {
        const std::string& name = holder->name();
        const engine::Bounds b = body(*holder).worldBounds();
        // The face: the top quarter of the figure, which the table leaves free.
        for (engine::Vec3 p : {b.center + engine::Vec3(0, b.size.y * 0.25f, 0),
                               b.center + engine::Vec3(0, b.size.y * 0.45f, 0)}) {
            const engine::Vec3 s = camera.worldToScreenPoint(p);
            // A point behind the camera can still project to pixels inside the screen, so its
            // depth is checked as well.
            EXPECT_GT(s.z, camera.nearClip) << name;
            EXPECT_GT(s.x, 0.0f) << name;
            EXPECT_LT(s.x, static_cast<float>(screen.width)) << name;
            EXPECT_GT(s.y, 0.0f) << name;
            EXPECT_LT(s.y, static_cast<float>(screen.height)) << name;
        }
    }
}

TEST_F(Stage, TheBackdropIsDrawnBehindTheActorAndTheTableBeforeEveryone) {
    const std::ptrdiff_t backdrop = drawIndex(*find("Backdrop").getComponent<engine::Renderer>());
    const std::ptrdiff_t table = drawIndex(*find("CastingTable").getComponent<engine::Renderer>());
    const std::ptrdiff_t actor = drawIndex(actorOnStage());
    const std::ptrdiff_t director = drawIndex(body(*gm().director));
    ASSERT_GE(backdrop, 0);
    ASSERT_GE(actor, 0);
    ASSERT_GE(director, 0);
    EXPECT_LT(backdrop, actor);
    // What is drawn later covers what came before. A table missing from the list would have index
    // -1 and fail here, because the actor's index is known to be at least 0.
    EXPECT_LT(actor, table);
    EXPECT_LT(director, table);
}

// What the front end paints as scenery is what the scene asks for.
TEST_F(Stage, EverySceneryQuadNamesALayerTheFrontEndPaints) {
    int scenery = 0;
    for (engine::Renderer* r : engine::Renderer::all(e())) {
        if (r->sharedMaterial && r->sharedMaterial->shaderName() == kStageShader) {
            ++scenery;
            EXPECT_TRUE(draw::StagePainter::isLayer(r->sharedMaterial->name()))
                << r->sharedMaterial->name();
            EXPECT_EQ(r->shape, engine::MeshShape::Quad);
        }
    }
    // Keeps the loop from passing without having found a quad; a change in the number of scenery
    // quads must be matched here.
    EXPECT_EQ(scenery, 2);
    EXPECT_EQ(draw::StagePainter::kStageShader, kStageShader);
}

// Actors are seen walking: a rejected one walks back into the wings while the
// next one waits there, then walks in and stops on the mark. Nobody pops.
TEST_F(Stage, ARejectedActorWalksOffAndTheNextWalksInFromTheWings) {
    ASSERT_GE(gm().selectedActors.size(), 2u);
    engine::Renderer& leaver = actorOnStage();
    const float mark = extentOf(leaver).centre();
    while (!driver->readyForSwipe(e())) {
        e().step();
    }
    driver->swipe(false);
    int leaverSeen = 0, newcomerSeen = 0, bothSeen = 0;
    float leaverX = mark;
    bool leaverGone = false;
    std::optional<float> newcomerX;
    // The index is tested too, so that the rejected actor, at index 0, cannot end the loop by
    // still counting as acting.
    auto nextActing = [] {
        return GameManager::currentActor >= 1 && SwipeDriver::actorOnStageActing();
    };
    for (int frames = 0; frames < 60 * 5 && !nextActing(); ++frames) {
        e().step();
        // Stays set once the slot is switched off, so the leaver is no longer measured after that.
        if (!leaverGone && !leaver.isActiveAndEnabled()) {
            leaverGone = true;
        }
        if (!leaverGone && inView(leaver)) {
            const float x = extentOf(leaver).centre();
            // Leaving means moving left. Half a pixel of slack absorbs rounding: after 300, a
            // centre at 300.4 passes and one at 301 fails.
            EXPECT_LE(x, leaverX + 0.5f) << "frame " << frames << ": walks one way";
            leaverX = x;
        }
        // Until the index moves on, actorOnStage() would return the leaver and count it as the
        // newcomer.
        if (GameManager::currentActor < 1) {
            continue;
        }
        engine::Renderer& newcomer = actorOnStage();
        const bool leaving = !leaverGone && inView(leaver);
        const bool coming = inView(newcomer);
        leaverSeen += leaving ? 1 : 0;
        newcomerSeen += coming ? 1 : 0;
        bothSeen += leaving && coming ? 1 : 0;
        const float x = extentOf(newcomer).centre();
        // The first reading has nothing to compare with, so it checks the starting place instead.
        // Later ones must not move left, which makes the newcomer enter from the side the leaver
        // goes to.
        if (!newcomerX) {
            EXPECT_FALSE(coming) << "the next actor starts in the wings";
        } else {
            EXPECT_GE(x, *newcomerX - 0.5f) << "frame " << frames << ": walks one way";
        }
        newcomerX = x;
    }
    ASSERT_TRUE(nextActing());
    EXPECT_GE(leaverSeen, 20) << "frames the rejected actor is seen leaving";
    EXPECT_GE(newcomerSeen, 20) << "frames the next actor is seen coming in";
    EXPECT_EQ(bothSeen, 0) << "the next one waits until the stage is clear";
    EXPECT_NEAR(extentOf(actorOnStage()).centre(), mark, 1.0f) << "stops on the mark";
    // The walk ends out of view before the slot is put away.
    for (int frames = 0; frames < 60 * 3 && !leaverGone; ++frames) {
        EXPECT_FALSE(inView(leaver)) << "still in view as it is put away";
        e().step();
        leaverGone = !leaver.isActiveAndEnabled();
    }
    EXPECT_TRUE(leaverGone);
}

struct Hire {
    bool wrong;
};
void PrintTo(const Hire& h, std::ostream* out) {
    *out << (h.wrong ? "wrong hire" : "right hire");
}

class StageHire : public Stage, public ::testing::WithParamInterface<Hire> {};

TEST_P(StageHire, OnlyAWrongHireFlashesRedAndTheDirectorScowls) {
    decide(GetParam().wrong);
    const auto* flash = find("WrongHireFlash").getComponent<engine::Image>();
    bool flashed = false;
    std::vector<engine::UiDrawItem> ui;
    for (int frames = 0; frames < 60; ++frames) {
        e().step();
        // The collected draw list shows what would reach the screen in this frame. One frame above
        // the alpha bound is enough to count as a flash, and the result is kept over all 60
        // frames.
        engine::collectUiDrawList(e(), ui);
        flashed |= std::any_of(ui.begin(), ui.end(), [flash](const engine::UiDrawItem& item) {
            return item.graphic == flash && item.alpha > 0.05f;
        });
    }
    EXPECT_EQ(flashed, GetParam().wrong);
    const auto* director = body(*gm().director).object().getComponent<Character_PropertyBlock>();
    EXPECT_EQ(director->m_mouthExpresion, GetParam().wrong ? 3 : 4) << "sad or happy";
    // The flash is over before the score window comes.
    e().stepFrames(30);
    EXPECT_FALSE(find("WrongHireFlash").activeSelf());
}

INSTANTIATE_TEST_SUITE_P(Hires, StageHire,
                         ::testing::Values(Hire{.wrong = true}, Hire{.wrong = false}),
                         [](const auto& test) { return test.param.wrong ? "Wrong" : "Right"; });

}  // namespace
}  // namespace casting::app
