/*
 * Plays the crowd scene frame by frame with fixed seeds and checks the story at the door, the
 * guests' looks and the pictures drawn of them, then the wardrobe parser and the command as a
 * whole. The scene tests load the shipped data, build the scene into a fresh engine and step it
 * until the director reports that it has finished or the frame limit is reached. The picture tests
 * add a screen and a render system with a chosen backend before the scene is built, then compare
 * depths, pixels or recorded draw entries with the scene objects. The command tests read the
 * printed summary and the written PNG files instead.
 */
#include "cli/crowd_command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "characters/character_property_block.h"
#include "crowd/clothes_property_block.h"
#include "draw/character_painter.h"
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/particles.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "platform/cairo_renderer.h"
#include "runner/game_runner.h"
#include "runner/windowed.h"
#include "scenes/crowd_scene.h"

namespace casting::app {
namespace {

namespace fs = std::filesystem;

// Goes up three levels from this source file, from tests/cli/ to the root of the tree, and then
// into data. If the compiler was given a relative path, the result is relative too and depends on
// the working directory.
std::string dataDir() {
    return (fs::path(__FILE__).parent_path().parent_path().parent_path() / "data").string();
}

// Both pointers are optional. A null status means the caller does not check the exit code, and
// null pictures run the command without a front end.
std::string runToText(const Options& o, int* status = nullptr,
                      const PictureTaker* pictures = nullptr) {
    std::FILE* f = std::tmpfile();
    const int s = runCrowdCommand(o, f, pictures);
    if (status != nullptr) {
        *status = s;
    }
    std::rewind(f);
    std::string text;
    char buf[256];
    // fgets returns at most 255 characters at a time, so a longer line arrives in pieces that the
    // appending joins again.
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
        text += buf;
    }
    std::fclose(f);
    return text;
}

// Loads the shipped assets anew for each test and shares them as const, so the scenes built from
// them cannot change them through this pointer.
class CrowdScene : public ::testing::Test {
  protected:
    void SetUp() override {
        auto load = loadCrowdAssets(dataDir());
        // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
        // assets without a check.
        ASSERT_TRUE(load) << load.error;
        assets = load.value;
    }
    std::shared_ptr<const CrowdAssets> assets;
};

TEST_F(CrowdScene, PlaysTheWholeDoorWithoutConfigurationErrors) {
    // Created before the engine and the scene, so that messages logged while building count as
    // well as those from the steps.
    engine::LogCapture log;
    engine::Engine eng(engine::Engine::Settings{.seed = 7});
    engine::Scene& scene = eng.createScene("crowd");
    buildCrowdScene(scene, *assets);
    CrowdDirector* director = findCrowdDirector(scene);
    ASSERT_NE(director, nullptr);

    // These states come and go, so each is remembered with an OR over the frames. The shadow flag
    // works the other way: it starts true, and one raised shadow turns it false for good.
    bool idShown = false;
    bool fighting = false;
    bool happy = false;
    bool sad = false;
    bool pulled = false;
    bool shadowsOnGround = true;
    const auto* sparkles = scene.find("Sparkles")->getComponent<engine::ParticleSystem>();
    // The frame limit makes a door that gets stuck end in a failed check on finished instead of an
    // endless loop.
    for (int f = 0; f < kCrowdFrames && !director->stats().finished; ++f) {
        eng.step();
        for (const auto& g : director->queue) {
            // A place in the queue can be empty, and a guest can be inactive; neither has anything
            // to show in this frame.
            if (!g || !g->object().activeInHierarchy()) {
                continue;
            }
            idShown = idShown || (g->current.id && g->current.id->activeInHierarchy());
            const auto state = g->anim ? g->anim->currentStateInfo(0) : engine::AnimatorStateInfo{};
            happy = happy || state.isName("Happy");
            sad = sad || state.isName("Sad");
            shadowsOnGround = shadowsOnGround && g->blobShadow->object().position().y == 0.0f;
        }
        fighting = fighting || director->fighter->anim->currentStateInfo(0).isName("Fight");
        pulled = pulled || sparkles->particleCount() > 0;
    }
    const CrowdStats& s = director->stats();
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.guests, assets->guests);
    EXPECT_EQ(s.denied, 3) << "two drunk guests and the homeless one";
    EXPECT_EQ(s.accepted, assets->guests - 3);
    EXPECT_EQ(s.fights, 1);
    EXPECT_TRUE(idShown && happy && sad && fighting && pulled && shadowsOnGround);
    // The streamed message is evaluated only when the check fails, and then there is at least one
    // line for front() to return.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(CrowdScene, OutfitsDependOnTheSeedOnly) {
    // Turns the starting looks of one seed into a text that can be compared; no frame is stepped.
    // The commas and semicolons keep neighbours apart: without them the styles 1, 12 and 11, 2
    // would give the same key. A guest without a clothes block adds its skin colour only.
    auto outfits = [&](std::uint64_t seed) {
        engine::Engine eng(engine::Engine::Settings{.seed = seed});
        engine::Scene& scene = eng.createScene("crowd");
        buildCrowdScene(scene, *assets);
        std::string key;
        for (const auto& g : findCrowdDirector(scene)->queue) {
            key += std::to_string(g->current.charProperty->m_skinColor) + ",";
            if (const auto* c = g->current.clothesProperty.get()) {
                for (int v : {c->m_style_topFront, c->m_color_topFront, c->m_style_topPost,
                              c->m_color_topPost, c->m_style_bottom, c->m_color_bottom,
                              c->m_style_accesories, c->m_style_hat}) {
                    key += std::to_string(v) + ",";
                }
            }
            key += ";";
        }
        return key;
    };
    EXPECT_EQ(outfits(3), outfits(3));
    EXPECT_NE(outfits(3), outfits(4));
}

// Repeated over several seeds, because clothes are drawn at random and a single seed could give a
// white top by luck.
TEST_F(CrowdScene, TheEdgyGuestKeepsItsWhiteTop) {
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        engine::Engine eng(engine::Engine::Settings{.seed = seed});
        engine::Scene& scene = eng.createScene("crowd");
        buildCrowdScene(scene, *assets);
        CrowdDirector* director = findCrowdDirector(scene);
        People& edgy = *director->queue[3];
        const auto* c = edgy.current.clothesProperty.get();
        ASSERT_TRUE(edgy.isEdgy && c != nullptr);
        // White is entry 1 of the palette, the same index that m_color_topFront is checked against
        // below.
        const auto white = assets->settings->m_clothesColors[1];
        for (int f = 0; f < kCrowdFrames && !director->stats().finished; f += 1) {
            // Looks at frames 0, 120, 240 and so on. Frame 0 comes before the first step, so the
            // look as built is checked too.
            if (f % 120 == 0 && edgy.object().activeSelf()) {
                ASSERT_EQ(c->m_color_topFront, 1) << "seed " << seed << ", frame " << f;
                // The style is cast to size_t and used as an index next, where a negative value
                // would become a huge one.
                ASSERT_GE(c->m_style_topFront, 0);
                const auto& top =
                    c->m_renderer_topsFront[static_cast<std::size_t>(c->m_style_topFront)];
                // Compares the colour set on the renderer, not only the stored index: the index
                // could be right while the tint was not applied.
                ASSERT_EQ(top->propertyBlock().getColor("_MainColor"), white) << "seed " << seed;
            }
            eng.step();
        }
    }
}

TEST_F(CrowdScene, TraitsByPlaceInTheQueue) {
    engine::Engine eng;
    engine::Scene& scene = eng.createScene("crowd");
    buildCrowdScene(scene, *assets);
    const auto& q = findCrowdDirector(scene)->queue;
    // Guards the fixed places used below, the highest of which is 5.
    ASSERT_GE(q.size(), 6u);
    EXPECT_TRUE(q[1]->isDrunk);
    EXPECT_TRUE(q[2]->isHomeless);
    EXPECT_TRUE(q[2]->hobo->activeSelf());
    EXPECT_TRUE(q[3]->isEdgy);
    EXPECT_TRUE(q[3]->edgy.obj->activeSelf());
    EXPECT_TRUE(q[5]->isDrunk);
    EXPECT_FALSE(CrowdDirector::letIn(*q[1]) || CrowdDirector::letIn(*q[2]));
    // Shown garments carry their palette tint.
    const auto* c = q[0]->current.clothesProperty.get();
    ASSERT_NE(c, nullptr);
    // A sweater style of 0 or more means the sweater is the top to look at; otherwise it is the
    // one in topsPost. The colour index is m_color_topPost in both cases, which is why the last
    // check does not branch.
    const bool sweater = c->m_style_lsSweater >= 0;
    const auto& tops = sweater ? c->m_renderer_lssweater : c->m_renderer_topsPost;
    const int style = sweater ? c->m_style_lsSweater : c->m_style_topPost;
    ASSERT_GE(style, 0);
    ASSERT_LT(style, static_cast<int>(tops.size()));
    const auto& shirt = tops[static_cast<std::size_t>(style)];
    // Fatal, because the tint of a garment that is not shown would prove nothing.
    ASSERT_TRUE(shirt->object().activeSelf());
    EXPECT_EQ(shirt->propertyBlock().getColor("_MainColor"),
              assets->settings->m_clothesColors[static_cast<std::size_t>(c->m_color_topPost)]);
}

// Picks the constructor at compile time. The branch not taken is discarded, so a backend needs
// only one of the two forms: one taking the engine, or one taking nothing.
template <class Backend>
std::unique_ptr<engine::RenderBackend> makeBackend(engine::Engine& e) {
    if constexpr (std::is_constructible_v<Backend, engine::Engine&>) {
        return std::make_unique<Backend>(e);
    } else {
        return std::make_unique<Backend>();
    }
}

// The shipped door drawn as the player sees it, at the window's portrait size.
class CrowdPicture : public CrowdScene {
  protected:
    // Must run first in each test, since the pointers below are null until then. Screen and render
    // system are in place before the scene is built, and the seed is fixed so that a failing frame
    // number can be reproduced.
    template <class Backend>
    void build() {
        eng = std::make_unique<engine::Engine>(engine::Engine::Settings{.seed = 1});
        auto& screen = eng->addService<engine::Screen>();
        screen.width = 540;
        screen.height = 960;
        render = &eng->addService<engine::RenderSystem>(*eng, makeBackend<Backend>(*eng));
        scene = &eng->createScene("crowd");
        buildCrowdScene(*scene, *assets);
        director = findCrowdDirector(*scene);
        ASSERT_NE(director, nullptr);
    }
    engine::Vec3 onScreen(engine::Vec3 world) const {
        return engine::Camera::main(*eng)->worldToScreenPoint(world);
    }
    // The casts drop the fraction, so 270.9 reads column 270. The point is not checked against the
    // picture here; callers must pass one that lies on it.
    engine::Color pixel(engine::Vec3 screen) const {
        const engine::Texture* t = render->backend()->screenPixels();
        return t->getPixel(static_cast<int>(screen.x), static_cast<int>(screen.y));
    }
    // Along the main camera's view: larger is farther.
    float depth(const engine::Renderer& r) const {
        // Projects the offset from the camera onto its forward direction, so a shift to the side
        // does not count: a point 5 ahead and 3 to the right has depth 5, not 5.83.
        const engine::SceneObject& cam = engine::Camera::main(*eng)->object();
        return glm::dot(r.worldBounds().center - cam.position(), cam.forward());
    }
    // Gives the body of the current look. For the homeless guest that is the hidden male body, so
    // a test must skip that guest or find the shown model another way.
    engine::Renderer& bodyOf(People& p) { return *p.current.charProperty->m_renderer_body; }

    std::unique_ptr<engine::Engine> eng;
    // Not owned: these three point into the engine above and are valid only as long as it lives.
    engine::RenderSystem* render = nullptr;
    engine::Scene* scene = nullptr;
    CrowdDirector* director = nullptr;
};

// Every guest's card is drawn when it is shown, the homeless guest's too:
// its current look is the hidden male one, so the card it holds out is the
// homeless model's.
TEST_F(CrowdPicture, EveryGuestsIdCardIsSeenInFrontOfItsGuest) {
    build<platform::CairoRenderer>();
    const auto* door = scene->find("Door")->getComponent<engine::Renderer>();
    // Holds the frame at which each guest's card appeared. The entry is erased when the card goes,
    // so a second showing starts its wait anew.
    std::map<const People*, int> shownAt;
    std::set<const People*> seen;
    std::vector<engine::Renderer*> renderers;
    for (int f = 0; f < kCrowdFrames && !director->stats().finished; ++f) {
        eng->step();
        for (const auto& g : director->queue) {
            if (!g || !g->object().activeInHierarchy()) {
                continue;
            }
            // The search appends to the vector, so without clearing it the cards of earlier guests
            // would be found again.
            renderers.clear();
            g->object().getComponentsInChildren<engine::Renderer>(renderers);
            const engine::Renderer* card = nullptr;
            for (const engine::Renderer* r : renderers) {
                // The card is recognised by the name of its material, so renaming that material
                // would leave this test with no cards to find.
                if (r->sharedMaterial && r->sharedMaterial->name() == "ID Card") {
                    card = r;
                }
            }
            if (card == nullptr) {
                shownAt.erase(g.get());
                continue;
            }
            ASSERT_NE(card->sharedMaterial, door->sharedMaterial) << "a card of its own";
            // try_emplace keeps an entry that is already there, so this counts frames since the
            // first sighting. A card first seen at frame 100 gives 0 then, and is checked from
            // frame 130 on.
            const int since = f - shownAt.try_emplace(g.get(), f).first->second;
            if (since < 30) {
                continue;  // still being lifted
            }
            // Card, holder, the model that holds it and its body.
            const engine::SceneObject* model = card->object().parent()->parent()->parent();
            // Relies on the body being the first child of the model. Walking up from the card
            // instead of using the guest's current look is what finds the homeless model.
            const auto* body = model->child(0)->getComponent<engine::Renderer>();
            EXPECT_TRUE(body->visible()) << g->object().name() << ": held by the shown model";
            EXPECT_LT(depth(*card), depth(*body)) << g->object().name();
            // The card's blank middle shows on the screen, paper white.
            const engine::Color c = pixel(onScreen(card->worldBounds().center));
            // The darkest channel must be bright, which rules out tinted colours: (1, 1, 0.5) has
            // a minimum of 0.5 and fails.
            EXPECT_GT(std::min({c.r, c.g, c.b}), 0.85f) << g->object().name() << " at frame " << f;
            seen.insert(g.get());
        }
    }
    EXPECT_EQ(seen.size(), director->queue.size());
    // The size check above tells only that somebody is missing; this loop names the guest.
    for (const auto& g : director->queue) {
        EXPECT_TRUE(seen.count(g.get()))
            << g->object().name() << (g->isHomeless ? " (homeless)" : "");
    }
}

// The 3D labels as the window draws them: the sign and the name of the guest
// at the door, never one over another, whatever the door is doing.
TEST_F(CrowdPicture, LabelsNeverOverlap) {
    build<platform::CairoRenderer>();
    // The backend is held by its base type, but inspecting and the list of drawn items belong to
    // the Cairo renderer.
    auto* cairo = dynamic_cast<platform::CairoRenderer*>(render->backend());
    ASSERT_NE(cairo, nullptr);
    cairo->setInspecting(true);
    int signSeen = 0;
    std::set<std::string> names;
    for (int f = 0; f < kCrowdFrames && !director->stats().finished; ++f) {
        eng->step();
        // The pointers refer to entries of drawn() for this frame, so the list is made anew after
        // each step and not kept.
        std::vector<const platform::CairoRenderer::Drawn*> labels;
        for (const auto& d : cairo->drawn()) {
            if (d.kind == platform::CairoRenderer::Drawn::Kind::Text) {
                labels.push_back(&d);
            }
        }
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const auto& a = *labels[i];
            signSeen += a.name == "THE DOOR" ? 1 : 0;
            if (a.name != "THE DOOR") {
                names.insert(a.name);
            }
            // Starting at i + 1 compares each pair once and no label with itself.
            for (std::size_t j = i + 1; j < labels.size(); ++j) {
                const auto& b = *labels[j];
                // Two boxes are apart when one ends before the other begins on either axis.
                // Touching edges are allowed: a box from 0 to 10 and one starting at 10 pass, as
                // 10 <= 10.
                const bool apart =
                    a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
                ASSERT_TRUE(apart) << "'" << a.name << "' and '" << b.name << "' at frame " << f;
            }
        }
    }
    EXPECT_GT(signSeen, 0) << "the inspector sees the 3D labels";
    // The set counts a name once however many frames show it, so this needs the guests to have
    // different names.
    EXPECT_EQ(names.size(), director->queue.size()) << "each guest's name, at the door";
}

TEST_F(CrowdPicture, GuestsArePaintedWithTheirFacesAndEveryGarmentInItsShape) {
    // No pixels are read in this test, only what the painter makes of the components, so the
    // headless backend is enough.
    build<engine::HeadlessRenderer>();
    draw::CharacterPainter painter;
    std::vector<People*> guests;
    for (const auto& g : director->queue) {
        guests.push_back(g.get());
    }
    // The fighter is held by the director separately from the queue and has to be added by hand.
    guests.push_back(director->fighter.get());
    for (People* g : guests) {
        const Character_PropertyBlock& face = *g->current.charProperty;
        if (g->isHomeless) {
            continue;  // its face is the hidden male one; the homeless model is checked below
        }
        const draw::CharacterLook look = painter.lookOf(bodyOf(*g));
        EXPECT_EQ(look.noseStyle, face.m_noseStyle) << g->object().name();
        EXPECT_EQ(look.hairStyle, face.m_hairStyle) << g->object().name();
        // The count is fatal, because with an empty outfit the loop below would pass without
        // checking a garment.
        ASSERT_GE(look.outfit.count, 3u) << g->object().name() << ": top, bottoms and shoes";
        for (std::size_t i = 0; i < look.outfit.count; ++i) {
            EXPECT_NE(look.outfit.items[i].shape, draw::GarmentShape::None)
                << g->object().name() << " wears a garment the painter cannot draw";
        }
    }
    // Every garment of the wardrobe has a shape, also those no guest wears now.
    std::vector<engine::Renderer*> all;
    // The true argument brings in inactive objects, which is how garments that are not being worn
    // are reached.
    for (const engine::SceneObject* root : scene->roots()) {
        root->getComponentsInChildren<engine::Renderer>(all, true);
    }
    int garments = 0;
    for (const engine::Renderer* r : all) {
        if (draw::characterPart(*r) == draw::CharacterPart::Garment) {
            ++garments;
            EXPECT_NE(draw::garmentShape(r->object().name()), draw::GarmentShape::None)
                << r->object().name();
        } else if (r->object().name().rfind("Nose", 0) == 0 ||
                   r->object().name().rfind("Hair", 0) == 0) {
            // The search above starts at position 0 and must match there, so it is a prefix test:
            // a name such as NoseA is taken, BigNose is not.
            EXPECT_EQ(r->shape, engine::MeshShape::Character)
                << "drawn with its face, not as a box";
        }
    }
    // Keeps the loop from passing merely because few or no garments were recognised.
    EXPECT_GT(garments, 100);
}

TEST_F(CrowdPicture, TheFightersStandInFrontOfTheDoor) {
    build<engine::HeadlessRenderer>();
    const auto* door = scene->find("Door")->getComponent<engine::Renderer>();
    People* a = director->fighter.get();
    ASSERT_NE(a, nullptr);
    People* b = a->fightPartner.get();
    ASSERT_NE(b, nullptr);
    // Takes off the door's whole z size, not half of it, which leaves a margin. With a centre at
    // depth 10 and a size of 0.2, the bodies must be nearer than 9.8.
    const float doorFront = depth(*door) - door->size.z;
    for (int f = 0; f < 240; ++f) {
        eng->step();
        EXPECT_LT(depth(bodyOf(*a)), doorFront);
        EXPECT_LT(depth(bodyOf(*b)), doorFront);
    }
    // Checked after the 240 frames, so the depths above include frames of the fight itself and not
    // just of two people waiting.
    EXPECT_TRUE(a->anim->currentStateInfo(0).isName("Fight"));
}

TEST_F(CrowdPicture, TheHeadlessPictureShowsTheSignAndTheNames) {
    build<engine::HeadlessRenderer>();
    // Until the first guest at the door wears its name beside the sign.
    std::vector<engine::WorldText*> labels;
    // Stops at the first frame with two labels. The list is emptied each frame but not between
    // roots, since the search appends and the labels may hang under different roots.
    for (int f = 0; f < kCrowdFrames && labels.size() < 2; ++f) {
        eng->step();
        labels.clear();
        for (const engine::SceneObject* root : scene->roots()) {
            root->getComponentsInChildren<engine::WorldText>(labels);
        }
    }
    ASSERT_GE(labels.size(), 2u);
    int drawn = 0;
    for (const engine::WorldText* label : labels) {
        const engine::Vec3 at = onScreen(label->object().position());
        // The margins keep the sampling below on the picture: a centre between 40 and 500 with 30
        // pixels to either side stays within 10 to 530 of the 540 columns.
        if (at.x < 40 || at.x > 500 || at.y < 10 || at.y > 950 || label->plainText().empty()) {
            continue;  // off the picture
        }
        // Counts the pixels of exactly the label's colour among 61 on the row through its centre.
        // More than 10 must match, so gaps between letters do no harm.
        int lit = 0;
        for (int dx = -30; dx <= 30; ++dx) {
            const engine::Color c = pixel(at + engine::Vec3(static_cast<float>(dx), 0, 0));
            lit += c == label->color ? 1 : 0;
        }
        EXPECT_GT(lit, 10) << label->plainText();
        ++drawn;
    }
    // Labels off the picture are skipped above, so without this count the test could pass with
    // nothing checked.
    EXPECT_GE(drawn, 2) << "the sign and the name";
}

TEST(CrowdWardrobe, RefusedFilesNameTheProblem) {
    const std::string good = R"({"topsPost": [{"name": "T", "center": [0,1,0], "size": [1,1,1]}],
        "bottoms": [{"name": "B", "center": [0,0,0], "size": [1,1,1]}],
        "shoes": [{"name": "S", "center": [0,0,0], "size": [1,1,1]}],
        "accesories": [{"name": "A", "center": [0,0,0], "size": [1,1,1]},
                       {"name": "A2", "center": [0,0,0], "size": [1,1,1]}]})";
    // The error is a part of the expected message, not the whole of it, so the wording around it
    // can change.
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"[1]", "not a JSON object"},
        {R"({"female": )" + good + R"(, "male": )" + good + "}", "missing the \"edgy\""},
        {R"({"female": {"topsPost": [{"name": "T"}]}, "male": {}, "edgy": {}})",
         "female.topsPost[0]: \"center\""},
        {R"({"female": {"hats": 3}, "male": {}, "edgy": {}})", "female.hats: expected an array"},
        {R"({"female": {}, "male": {}, "edgy": {}})", "female: a wardrobe needs"},
        {R"({"female": )" + good + R"(, "male": )" + good + R"(, "edgy": )" + good +
             R"(, "guests": 0})",
         "\"guests\" must be"},
    };
    for (const Case& k : cases) {
        // Fresh for each case, so nothing left from an earlier parse or message can satisfy this
        // one.
        CrowdAssets a;
        std::string error;
        EXPECT_FALSE(parseCrowdWardrobe(k.text, "w.json", a, error)) << k.text;
        EXPECT_NE(error.find(k.error), std::string::npos) << error;
    }
    CrowdAssets a;
    std::string error;
    const std::string all =
        R"({"female": )" + good + R"(, "male": )" + good + R"(, "edgy": )" + good + "}";
    // The same blocks are accepted when complete, which shows that the cases above fail for the
    // reason they name. This text has no guests entry, so that entry is optional.
    EXPECT_TRUE(parseCrowdWardrobe(all, "w.json", a, error)) << error;
}

TEST(CrowdCommand, PrintsTheSummaryAndRepeatsItself) {
    Options o;
    o.command = Command::Crowd;
    o.headless = true;
    o.dataDir = dataDir();
    o.seed = 5;
    // Starts at a value that is not success, so the 0 below must have come from the command.
    int status = -1;
    const std::string first = runToText(o, &status);
    EXPECT_EQ(status, 0);
    // One search for four joined lines also checks their order and that nothing is printed between
    // them.
    EXPECT_NE(first.find("guests: 8\naccepted: 5\ndenied: 3\nfights: 1\n"), std::string::npos)
        << first;
    EXPECT_EQ(runToText(o), first);

    // Data it cannot load is bad input, as everywhere else.
    o.dataDir = "/nonexistent";
    EXPECT_EQ(runCrowdCommand(o, stdout), 2);
}

TEST(CrowdCommand, WritesPngScreenshotsWithEitherRenderer) {
    // Without a front end (the headless renderer), and with the window's.
    for (const PictureTaker* pictures :
         {static_cast<const PictureTaker*>(nullptr), &frontEndPictures()}) {
        // The process id keeps test processes that run side by side out of each other's pictures.
        const fs::path dir =
            fs::temp_directory_path() / ("casting_crowd_shots_" + std::to_string(::getpid()));
        // Pictures left by an earlier run, or by the other renderer's round, would otherwise pass
        // for new ones.
        fs::remove_all(dir);
        Options o;
        o.command = Command::Crowd;
        o.dataDir = dataDir();
        o.screenshotDir = dir.string();
        o.fps = 10;  // fewer frames to render; the door plays the same
        int status = -1;
        runToText(o, &status, pictures);
        EXPECT_EQ(status, 0);
        // A picture that decodes at the screen's size, and compressed: the
        // uncompressed form of a 540 x 960 picture is over 1.5 MB.
        png_image image{};
        // libpng's simplified reader requires the version to be set and the rest of the structure
        // to be zero before the first call.
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_file(&image, (dir / "crowd_00.png").c_str()), 0);
        EXPECT_EQ(image.width, 540u);
        EXPECT_EQ(image.height, 960u);
        // No finishing read follows, so the reader's state has to be released here.
        png_image_free(&image);
        // At three bytes a pixel the raw picture is 540 x 960 x 3 = 1,555,200 bytes, so the limit
        // asks for less than a fifth of that.
        EXPECT_LT(fs::file_size(dir / "crowd_00.png"), 300'000u);
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace casting::app
