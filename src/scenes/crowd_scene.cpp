/*
 * Turns JSON files into garments, palettes and animation controllers, builds a door scene from
 * boxes, and takes a queue of guests through an ID check one at a time. loadCrowdAssets() gathers
 * the data and stops at the first failure. buildCrowdScene() has Builder make the objects, then
 * dresses the guests and hands them to the CrowdDirector. The director's Run() task walks, checks
 * and dismisses them over many frames. Builder and director share a fixed child order in each
 * guest and model, so the index constants must change together with the order of creation.
 */
#include "scenes/crowd_scene.h"

#include <array>

#include <nlohmann/json.hpp>

#include "characters/character_property_block.h"
#include "crowd/clothes_property_block.h"
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/data_file.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/particles.h"
#include "engine/render.h"
#include "engine/ui.h"

namespace casting::app {

namespace {

using engine::Renderer;
using engine::SceneObject;
using engine::Vec3;
using json = nlohmann::json;

// Writes into out as it reads, so after a false return out may hold one or two of the new numbers.
// The caller drops the whole garment in that case.
bool readVec3(const json& j, Vec3& out) {
    if (!j.is_array() || j.size() != 3) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!j[i].is_number()) {
            return false;
        }
        out[static_cast<int>(i)] = j[i].get<float>();
    }
    return true;
}

// Pairs a key in the wardrobe file with the vector it fills. The pointer to member lets one loop
// in parseWardrobe() serve all the groups.
struct GroupField {
    const char* key;
    std::vector<CrowdGarment> CrowdWardrobe::*group;
};
// The keys are matched letter for letter, "accesories" included. The count is written out: if it
// were larger than the list, the remaining entries would have null keys.
constexpr std::array<GroupField, 8> kGroups{{
    {"dresses", &CrowdWardrobe::dresses},
    {"topsPost", &CrowdWardrobe::topsPost},
    {"lssweater", &CrowdWardrobe::lssweater},
    {"topsFront", &CrowdWardrobe::topsFront},
    {"bottoms", &CrowdWardrobe::bottoms},
    {"shoes", &CrowdWardrobe::shoes},
    {"accesories", &CrowdWardrobe::accesories},
    {"hats", &CrowdWardrobe::hats},
}};

// Appends to w and never clears it, so the caller must pass an empty wardrobe. On failure w keeps
// the garments read so far and error names the place. Keys that are not in kGroups are ignored.
bool parseWardrobe(const json& j, const std::string& where, CrowdWardrobe& w, std::string& error) {
    if (!j.is_object()) {
        error = where + ": expected an object of garment groups";
        return false;
    }
    for (const GroupField& g : kGroups) {
        auto it = j.find(g.key);
        if (it == j.end()) {
            // A missing group simply stays empty here; the checks after the loop decide which
            // groups may not be.
            continue;
        }
        if (!it->is_array()) {
            error = where + "." + g.key + ": expected an array of garments";
            return false;
        }
        for (std::size_t i = 0; i < it->size(); ++i) {
            const json& item = (*it)[i];
            // With where set to "wardrobe.json: female", the second pair of shoes is reported as
            // "wardrobe.json: female.shoes[1]"; the index counts from zero.
            const std::string at = where + "." + g.key + "[" + std::to_string(i) + "]";
            CrowdGarment garment;
            if (!item.is_object() || !item.contains("name") || !item["name"].is_string()) {
                error = at + ": a garment needs a \"name\"";
                return false;
            }
            garment.name = item["name"].get<std::string>();
            // contains() has to come first: item is const, and operator[] on a const json object
            // must not be given a key that is absent.
            if (!item.contains("center") || !readVec3(item["center"], garment.center) ||
                !item.contains("size") || !readVec3(item["size"], garment.size)) {
                error = at + ": \"center\" and \"size\" must be arrays of three numbers";
                return false;
            }
            (w.*g.group).push_back(std::move(garment));
        }
    }
    // What the component and the guests rely on.
    if (w.topsPost.empty() || w.bottoms.empty() || w.shoes.empty()) {
        error = where + ": a wardrobe needs at least one shirt, one bottoms and one pair of shoes";
        return false;
    }
    // A file that leaves the group out fails here too, as its count is then zero.
    if (w.accesories.size() != 2) {
        error = where + ".accesories: exactly two accessories are expected (style 2 wears both)";
        return false;
    }
    return true;
}

// ---- building ------------------------------------------------------------------

// The layout Builder gives a guest and its models, which the director relies on.
constexpr std::size_t kGuestHomeless = 1;  // the homeless model's root
// guest() creates the label as its eighth child, so a child added before it shifts this number.
// showName() would then switch some other object on and off, and nameGuest() would find no text to
// set.
constexpr std::size_t kGuestLabel = 7;     // the name label
constexpr std::size_t kModelCard = 1;      // under a model's root (for the homeless, its rig)
// Where a model holds its card, in the model's space: a guest in the queue is
// turned a quarter to the right, so +x is towards the camera and +z the
// viewer's right.
constexpr Vec3 kCardInHand{0.25f, 0.6f, 0.4f};

// One set serves the whole scene: objects built with the same entry point at the same material, so
// a change to one of these shows on all of them.
struct Materials {
    std::shared_ptr<engine::Material> clothes;
    std::shared_ptr<engine::Material> skin;
    std::shared_ptr<engine::Material> shadow;
    std::shared_ptr<engine::Material> coat;
    std::shared_ptr<engine::Material> hoboTrousers;
    std::shared_ptr<engine::Material> hoboBoots;
    std::shared_ptr<engine::Material> door;
    std::shared_ptr<engine::Material> doorway;
    std::shared_ptr<engine::Material> wall;
    std::shared_ptr<engine::Material> ground;
    std::shared_ptr<engine::Material> carpet;
    std::shared_ptr<engine::Material> frame;
    std::shared_ptr<engine::Material> lamp;
    std::shared_ptr<engine::Material> sign;
    std::shared_ptr<engine::Material> card;
    std::shared_ptr<engine::Material> fx;
};

// The picture on every ID card: a blue band, a photo square and printed
// lines, drawn once so both renderers show a card rather than a blank tile.
std::shared_ptr<engine::Texture> idCardPicture() {
    // 48 by 30 is a ratio of 1.6, close to the 0.46 by 0.29 quad that look() puts it on, so the
    // picture is hardly stretched.
    constexpr int w = 48;
    constexpr int h = 30;
    auto t = std::make_shared<engine::Texture>(w, h, engine::TextureFormat::RGBA32, 1, false);
    t->setName("ID Card");
    const engine::Color paper{0.98f, 0.97f, 0.92f, 1};
    const engine::Color band{0.20f, 0.45f, 0.90f, 1};
    const engine::Color photo{0.62f, 0.78f, 0.95f, 1};
    const engine::Color face{0.96f, 0.80f, 0.64f, 1};
    const engine::Color ink{0.35f, 0.35f, 0.42f, 1};
    // Laid out mirrored: the card turns its back (+z) to the camera.
    for (int y = 0; y < h; ++y) {
        for (int px = 0; px < w; ++px) {
            // Column px 0 is drawn as x 47. The photo, at x 4 to 17 in the layout, therefore lands
            // in texture columns 30 to 43.
            const int x = w - 1 - px;
            engine::Color c = paper;  // row 0 is the bottom
            // Rows 23 to 29, the top seven.
            if (y >= h - 7) {
                c = band;
            } else if (x >= 4 && x < 18 && y >= 4 && y < 20) {
                const float dx = static_cast<float>(x) - 10.5f;
                const float dy = static_cast<float>(y) - 13.0f;
                // The head is a circle of radius 4 around (10.5, 13). The shoulders are rows 4 to
                // 8 where dx * dx stays under 30, which is x 6 to 15: at x 5 dx is -5.5 and its
                // square 30.25.
                c = dx * dx + dy * dy < 16.0f || (y < 9 && dx * dx < 30.0f) ? face : photo;
            } else if (x >= 22 && x < 44 && (y == 17 || y == 16 || y == 12 || y == 11) &&
                       !(y < 13 && x > 38)) {
                // Two printed lines, each two rows thick. The upper one runs from x 22 to 43,
                // while the lower one stops at 38 so that it reads as a shorter line of text.
                c = ink;
            } else if (x >= 22 && x < 32 && (y == 6 || y == 7)) {
                c = band;
            }
            t->setPixel(px, y, c);
        }
    }
    t->apply();
    return t;
}

// Makes the objects of the scene and wires up their components. It holds references to the scene
// and the assets, so both must outlive it; buildCrowdScene() keeps it as a local.
class Builder {
  public:
    Builder(engine::Scene& scene, const CrowdAssets& assets) : m_scene(scene), m_assets(assets) {
        auto make = [](const char* name, const char* shader, engine::Color c) {
            auto m = std::make_shared<engine::Material>(name, shader);
            m->setColor(c);
            return m;
        };
        m_mat.clothes = make("Clothes", "Clothes", {1, 1, 1, 1});
        m_mat.skin = make("Character", "Character", {1, 1, 1, 1});
        m_mat.shadow = make("Blob Shadow", "Unlit/Transparent", {0, 0, 0, 0.45f});
        m_mat.coat = make("Hobo Coat", "Clothes", {1, 1, 1, 1});
        // The tint goes into the named property while the plain colour stays white. The homeless
        // model has materials of its own because m_mat.clothes is shared by the garments of all
        // the other looks.
        m_mat.coat->setColor("_MainColor", {0.52f, 0.40f, 0.30f, 1});
        m_mat.hoboTrousers = make("Hobo Trousers", "Clothes", {1, 1, 1, 1});
        m_mat.hoboTrousers->setColor("_MainColor", {0.38f, 0.40f, 0.36f, 1});
        m_mat.hoboBoots = make("Hobo Boots", "Clothes", {1, 1, 1, 1});
        m_mat.hoboBoots->setColor("_MainColor", {0.30f, 0.22f, 0.16f, 1});
        m_mat.door = make("Door", "Standard", {0.20f, 0.62f, 0.80f, 1});
        m_mat.doorway = make("Doorway", "Standard", {0.98f, 0.72f, 0.36f, 1});
        m_mat.wall = make("Wall", "Standard", {0.42f, 0.34f, 0.66f, 1});
        // Ground and wall lie behind everything: drawn first, whatever their
        // distance, so the painter's order cannot put them over a guest.
        m_mat.wall->setRenderQueue(1000);
        m_mat.ground = make("Pavement", "Standard", {0.30f, 0.26f, 0.40f, 1});
        m_mat.ground->setRenderQueue(1000);
        m_mat.carpet = make("Carpet", "Standard", {0.86f, 0.16f, 0.26f, 1});
        // One step after the ground's 1000, so the carpet is painted over the pavement whatever
        // their distances are.
        m_mat.carpet->setRenderQueue(1001);
        m_mat.frame = make("Door Frame", "Standard", {0.98f, 0.78f, 0.30f, 1});
        m_mat.lamp = make("Lamp", "Standard", {1.0f, 0.92f, 0.55f, 1});
        m_mat.sign = make("Sign", "Standard", {0.16f, 0.12f, 0.28f, 1});
        m_mat.card = make("ID Card", "Unlit/Texture", {1, 1, 1, 1});
        m_mat.card->setMainTexture(idCardPicture());
        m_mat.fx = make("Particles", "Particles", {1, 1, 1, 1});
    }

    const Materials& materials() const { return m_mat; }

    // The centre and size go to the renderer and the object itself stays at its parent's origin.
    // Turning the returned renderer's object therefore swings the shape around that origin, not
    // around its own centre.
    Renderer& box(SceneObject& parent, const std::string& name, Vec3 center, Vec3 size,
                  const std::shared_ptr<engine::Material>& material,
                  engine::MeshShape shape = engine::MeshShape::Box) {
        SceneObject& o = m_scene.createObject(name, &parent);
        auto& r = o.addComponent<Renderer>();
        r.shape = shape;
        r.center = center;
        r.size = size;
        r.sharedMaterial = material;
        return r;
    }

    // Makes one renderer per garment in list order, so an index into the wardrobe's list is also
    // the index into the component's list. An empty list gives an empty result.
    std::vector<engine::Ref<Renderer>> garments(SceneObject& body,
                                                const std::vector<CrowdGarment>& list) {
        std::vector<engine::Ref<Renderer>> out;
        for (const CrowdGarment& g : list) {
            out.push_back(
                &box(body, g.name, g.center, g.size, m_mat.clothes, engine::MeshShape::Character));
        }
        return out;
    }

    // The model's children: 0 the body (face, hair and garments under it),
    // 1 the ID card, 2 the point the ground shadow follows.
    People::Character look(SceneObject& root, const CrowdWardrobe* wardrobe, bool isMale,
                           const People::ControllerPtr& controller) {
        People::Character c;
        c.obj = &root;
        c.anim = &root.addComponent<engine::Animator>(controller);
        // Square across: the painter draws every guest facing the camera, so
        // a guest turned sideways in the queue keeps its width on screen.
        Renderer& bodyRenderer = box(root, "Body", {0, 0.85f, 0}, {0.6f, 1.7f, 0.6f}, m_mat.skin,
                                     engine::MeshShape::Character);
        // The body must be the first object made under root: guest() reaches it as child 0 to hang
        // the homeless clothes on it.
        SceneObject& body = bodyRenderer.object();
        // The card: "ShowID" lifts the holder from the hip to the shoulder;
        // the card is held out beside the face, towards the camera and turned
        // to face it, so the bouncer sees the photo and the face side by side.
        c.id = &m_scene.createObject("ID", &root);
        SceneObject& card = m_scene.createObject("Card", c.id.get());
        card.setLocalPosition(kCardInHand);
        card.addComponent<LookAtCam>();
        box(card, "Picture", {0, 0, 0}, {0.46f, 0.29f, 0}, m_mat.card, engine::MeshShape::Quad);
        // Hiding the holder hides the card below it. holdOutCard() brings it out when the guest is
        // checked and puts it away afterwards.
        c.id->setActive(false);
        m_scene.createObject("ShadowPoint", &root).setLocalPosition({0, 0.9f, 0});

        auto& face = root.addComponent<Character_PropertyBlock>();
        face.m_character_Settings = m_assets.settings;
        face.m_isMale = isMale;
        face.m_renderer_body = &bodyRenderer;
        // Four noses that differ only in width: 0.05, 0.065, 0.08 and 0.095.
        for (int i = 0; i < 4; ++i) {
            face.m_renderer_nose.push_back(
                &box(body, "Nose" + std::to_string(i), {0, 1.52f, 0.17f},
                     {0.05f + 0.015f * static_cast<float>(i), 0.07f, 0.05f}, m_mat.skin,
                     engine::MeshShape::Character));
        }
        const std::array<Vec3, 3> hair{Vec3(0.36f, 0.12f, 0.34f), Vec3(0.40f, 0.30f, 0.36f),
                                       Vec3(0.38f, 0.5f, 0.30f)};
        // The centre drops by 0.4 of the height, which keeps the tops almost level while longer
        // hair reaches further down. A height of 0.12 is centred at 1.672 and ends at 1.732; a
        // height of 0.5 is centred at 1.52 and ends at 1.77.
        for (std::size_t i = 0; i < hair.size(); ++i) {
            face.m_renderer_hair.push_back(&box(body, "Hair" + std::to_string(i),
                                                {0, 1.72f - hair[i].y * 0.4f, -0.02f}, hair[i],
                                                m_mat.skin, engine::MeshShape::Character));
        }
        c.charProperty = &face;

        // The homeless model passes no wardrobe. It gets a face but no clothes component, and its
        // fixed coat, trousers and boots are added in guest().
        if (wardrobe != nullptr) {
            auto& cl = root.addComponent<Clothes_PropertyBlock>();
            cl.m_character_Settings = m_assets.settings;
            cl.m_renderer_dresses = garments(body, wardrobe->dresses);
            cl.m_renderer_topsPost = garments(body, wardrobe->topsPost);
            cl.m_renderer_lssweater = garments(body, wardrobe->lssweater);
            cl.m_renderer_topsFront = garments(body, wardrobe->topsFront);
            // Each entry of m_renderer_bottoms is a braced group, unlike the plain renderers of
            // the other lists, so every garment is wrapped as a group of one.
            for (auto& r : garments(body, wardrobe->bottoms)) {
                cl.m_renderer_bottoms.push_back({r});
            }
            cl.m_renderer_shoes = garments(body, wardrobe->shoes);
            cl.m_renderer_accesories = garments(body, wardrobe->accesories);
            cl.m_renderer_hats = garments(body, wardrobe->hats);
            // Minus one is not an index into either list, so a new model starts with no dress and
            // no hat picked.
            cl.m_style_dresses = -1;
            cl.m_style_hat = -1;
            c.clothesProperty = &cl;
        }
        return c;
    }

    // Makes a small cloud above the guest's head and leaves it switched off. At six particles a
    // second, living 1.2 seconds at most, about seven are in the air at once.
    SceneObject& effect(SceneObject& parent, const char* name, engine::Color a, engine::Color b) {
        SceneObject& o = m_scene.createObject(name, &parent);
        o.setLocalPosition({0, 2.0f, 0});
        engine::ParticleSystem::Settings s;
        s.startLifetime = {0.6f, 1.2f};
        s.startSpeed = {0.2f, 0.6f};
        s.startSize = {0.05f, 0.1f};
        s.startColor = {a, b};
        s.shapeRadius = 0.15f;
        s.emissionRate = 6.0f;
        auto& ps = o.addComponent<engine::ParticleSystem>(s);
        ps.sharedMaterial = m_mat.fx;
        o.setActive(false);
        return o;
    }

    // The label turns itself to the camera, so the text can be read although turnInQueue() turns
    // the guest sideways.
    SceneObject& label(SceneObject& parent, const std::string& text, Vec3 at, float size) {
        SceneObject& o = m_scene.createObject("Label", &parent);
        o.setLocalPosition(at);
        auto& t = o.addComponent<engine::WorldText>();
        t.setText(text);
        t.setFontSize(size);
        o.addComponent<LookAtCam>();
        return o;
    }

    // Children: 0 shadow, 1 homeless root, 2 female, 3 male, 4 edgy, 5 drunk
    // effect, 6 fight effect, 7 the name label.
    People& guest(const std::string& name, Vec3 at) {
        SceneObject& g = m_scene.createObject(name);
        g.setPosition(at);
        Renderer& shadowQuad =
            box(g, "Shadow", {0, 0, 0}, {0.8f, 0.5f, 0}, m_mat.shadow, engine::MeshShape::Quad);
        // The quad is made upright in x and y; a quarter turn about x lays it on the ground, so
        // 0.8 becomes its width and 0.5 its depth.
        shadowQuad.object().setLocalEulerAngles({90, 0, 0});
        auto& shadow = shadowQuad.object().addComponent<BlobShadowFollower>();

        SceneObject& hoboRoot = m_scene.createObject("Homeless", &g);
        SceneObject& rig = m_scene.createObject("Rig", &hoboRoot);
        People::Character hoboLook = look(rig, nullptr, true, m_assets.drunkAnimator);
        // Child 0 of the rig is the body that look() has just made. Hanging the clothes there
        // makes them follow the body rather than the rig.
        box(*rig.child(0), "Coat", {0, 0.95f, 0}, {0.62f, 0.95f, 0.38f}, m_mat.coat,
            engine::MeshShape::Character);
        box(*rig.child(0), "Chinos", {0, 0.48f, 0}, {0.52f, 0.9f, 0.3f}, m_mat.hoboTrousers,
            engine::MeshShape::Character);
        box(*rig.child(0), "Boots", {0, 0.09f, 0.02f}, {0.46f, 0.18f, 0.34f}, m_mat.hoboBoots,
            engine::MeshShape::Character);
        hoboRoot.setActive(false);

        SceneObject& femaleRoot = m_scene.createObject("Female", &g);
        SceneObject& maleRoot = m_scene.createObject("Male", &g);
        SceneObject& edgyRoot = m_scene.createObject("Edgy", &g);
        effect(g, "DrunkFx", {0.7f, 0.9f, 0.3f, 1}, {0.9f, 1.0f, 0.5f, 1});
        effect(g, "FightFx", {1.0f, 0.3f, 0.1f, 1}, {1.0f, 0.8f, 0.2f, 1});
        // Hidden until the guest steps up to the door (see CrowdDirector).
        label(g, name, {0, 1.3f, 0}, 0.2f).setActive(false);

        People& p = g.addComponent<People>();
        p._name = name;
        p.female = look(femaleRoot, &m_assets.female, false, m_assets.femaleAnimator);
        p.male = look(maleRoot, &m_assets.male, true, m_assets.maleAnimator);
        p.edgy = look(edgyRoot, &m_assets.edgy, true, m_assets.maleAnimator);
        p.hobo = &hoboRoot;
        p.blobShadow = &shadow;
        p.maleAnimator = m_assets.maleAnimator;
        p.femaleAnimator = m_assets.femaleAnimator;
        p.drunkAnimator = m_assets.drunkAnimator;
        // The homeless root is already off, so this and the next line leave the male model as the
        // one look that is on until the guest is dressed.
        femaleRoot.setActive(false);
        edgyRoot.setActive(false);
        return p;
    }

  private:
    engine::Scene& m_scene;
    const CrowdAssets& m_assets;
    Materials m_mat;
};

// Just in front of the door frame, on either side of the carpet: the guest at
// the door stands between them and nearer, and the queue passes in front.
constexpr Vec3 kFighterSpot{0.75f, 0.0f, 3.25f};

// Every guest in the queue stands turned the same way, which is what puts
// its card beside its face (kCardInHand).
void turnInQueue(People& p) {
    // The turn comes after the reset, so nothing that ResetPositions() does to the guest can undo
    // it.
    p.ResetPositions();
    p.object().setLocalEulerAngles({0, 90, 0});
}

// A guest's name fits the look it was given; the two lists share no name, so
// every place in the queue has a name of its own.
constexpr std::array<const char*, 12> kFemaleNames{"Ana",  "Carla", "Elena", "Gala",
                                                   "Ines", "Kira",  "Lola",  "Nora",
                                                   "Olga", "Rosa",  "Sara",  "Vera"};
constexpr std::array<const char*, 12> kMaleNames{"Bruno", "Dario", "Fede",  "Hugo", "Jon",  "Leo",
                                                 "Marco", "Nico",  "Pablo", "Raul", "Saul", "Teo"};
// Caps the queue in parseCrowdWardrobe(). Up to this many places, place % names.size() gives each
// its own entry. The male list must be at least as long as the female one, or a late place would
// wrap round to a name already used.
constexpr std::size_t kMaxGuests = kFemaleNames.size();

// Call it once the guest's gender is settled, since that picks the list: place 4 is "Ines" for a
// female guest and "Jon" for a male one. It sets the name in three places: the People field, the
// object and the label.
void nameGuest(People& p, std::size_t place) {
    const auto& names = p.gender == People::Gender::female ? kFemaleNames : kMaleNames;
    p._name = names[place % names.size()];
    p.object().setName(p._name);
    engine::SceneObject* label = p.object().child(kGuestLabel);
    if (auto* text = label != nullptr ? label->getComponent<engine::WorldText>() : nullptr) {
        text->setText(p._name);
    }
}

}  // namespace

// Fills into directly, with no copy to fall back on: if "edgy" is faulty, the female and male
// wardrobes have already been replaced. Without a "guests" key the count in into is left as it
// was.
bool parseCrowdWardrobe(const std::string& text, const std::string& sourceName, CrowdAssets& into,
                        std::string& error) {
    json j;
    // The assignment also clears any message left in error from before, as parseJson() returns an
    // empty string on success.
    if (error = engine::parseJson(text, sourceName, j); !error.empty()) {
        return false;
    }
    if (!j.is_object()) {
        error = sourceName + ": not a JSON object";
        return false;
    }
    const std::array<std::pair<const char*, CrowdWardrobe*>, 3> models{
        {{"female", &into.female}, {"male", &into.male}, {"edgy", &into.edgy}}};
    for (const auto& [key, wardrobe] : models) {
        if (!j.contains(key)) {
            error = sourceName + ": missing the \"" + key + "\" wardrobe";
            return false;
        }
        *wardrobe = {};
        // The wardrobe is emptied just before because parseWardrobe() only appends; loading twice
        // into the same assets would otherwise double the garments.
        if (!parseWardrobe(j[key], sourceName + ": " + key, *wardrobe, error)) {
            return false;
        }
    }
    if (j.contains("guests")) {
        // The type test comes first because get<int>() throws on a string. It also turns away 2.0,
        // which the JSON library holds as a floating-point number.
        if (!j["guests"].is_number_integer() || j["guests"].get<int>() < 1 ||
            j["guests"].get<int>() > static_cast<int>(kMaxGuests)) {
            error = sourceName + ": \"guests\" must be an integer from 1 to " +
                    std::to_string(kMaxGuests);
            return false;
        }
        into.guests = j["guests"].get<int>();
    }
    return true;
}

// Reads the palettes, then the three controllers, then the wardrobe. The first one that fails ends
// the load with its own message, and the half-filled assets are dropped with the local pointer.
CrowdAssetsLoad loadCrowdAssets(const std::string& dataDir) {
    auto assets = std::make_shared<CrowdAssets>();
    auto settings = loadCharacterSettings(dataDir + "/character_settings.json");
    if (!settings) {
        return CrowdAssetsLoad::failure(std::move(settings.error));
    }
    assets->settings = settings.value;
    const std::array<std::pair<const char*, People::ControllerPtr*>, 3> controllers{{
        {"guest_male.json", &assets->maleAnimator},
        {"guest_female.json", &assets->femaleAnimator},
        {"guest_drunk.json", &assets->drunkAnimator},
    }};
    for (const auto& [file, slot] : controllers) {
        auto load = engine::AnimationController::loadFile(dataDir + "/crowd/" + file);
        if (!load) {
            return CrowdAssetsLoad::failure(std::move(load.error));
        }
        *slot = load.value;
    }
    const std::string wardrobePath = dataDir + "/crowd/wardrobe.json";
    const engine::TextFile wardrobe = engine::readTextFile(wardrobePath);
    if (!wardrobe) {
        return CrowdAssetsLoad::failure(wardrobe.error);
    }
    std::string error;
    if (!parseCrowdWardrobe(wardrobe.text, wardrobePath, *assets, error)) {
        return CrowdAssetsLoad::failure(std::move(error));
    }
    return {std::move(assets), {}};
}

// ---- the director -------------------------------------------------------------------

Vec3 CrowdDirector::queueSlot(std::size_t place) const {
    // Place 0 is the head of the queue, one spacing to the left of the door, and place 2 is three
    // spacings away. The line runs 1.5 units nearer the camera than the door, on the ground
    // whatever door.y is.
    return {door.x - queueSpacing * static_cast<float>(place + 1), 0.0f, door.z - 1.5f};
}

void CrowdDirector::start() {
    startTask(Run());
}

// Handles one guest at a time: walk to the door, show the card, be let in or turned away, leave,
// be switched off. The next guest is not called until all of that is over, and each co_await lets
// other things change the scene, so references are tested again after the timed waits.
engine::Task CrowdDirector::Run() {
    // No field is read until a frame has passed, so the director may be started before
    // buildCrowdScene() has dressed the queue and set the fighter.
    co_await engine::NextFrame{};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        People* guest = queue[i].get();
        if (guest == nullptr) {
            continue;
        }
        ++m_stats.guests;
        // The callback may outlive this task, so it owns its flag.
        auto ready = std::make_shared<bool>(false);
        guest->Walk(
            door, true, [ready] { *ready = true; }, false);
        // The guests behind move up while this one walks. With i at 1, guest 2 heads for place 0
        // and guest 3 for place 1. An empty entry still counts as a place, so it leaves a gap.
        for (std::size_t j = i + 1; j < queue.size(); ++j) {
            if (queue[j]) {
                queue[j]->Walk(queueSlot(j - i - 1), false, {}, false);
            }
        }
        // The wait can use a plain pointer because ready stays alive in this task's frame for as
        // long as the task is waiting.
        bool* arrived = ready.get();
        co_await engine::WaitUntil{[arrived] { return *arrived; }};
        showName(*guest, true);

        // The fight starts once, when the first guest has reached the door. If entry 0 of the
        // queue is empty, the loop has moved on before this point and there is no fight.
        if (i == 0 && fighter && fighter->fightPartner) {
            fighter->Fight();
            ++m_stats.fights;
        }
        guest->ShowID();
        holdOutCard(*guest, true);
        co_await engine::WaitSeconds{idTime};
        // Asks the queue again rather than trusting the old pointer, as the guest may have been
        // removed while the card was held out.
        guest = queue[i].get();
        if (guest == nullptr) {
            continue;
        }
        holdOutCard(*guest, false);
        // Decided once and kept: the waits below outlast the decision, and the door and the
        // destination must agree with it even if the guest is gone by then.
        const bool in = letIn(*guest);
        if (in) {
            guest->Accept();
            ++m_stats.accepted;
            if (burst) {
                // Runs as a task of its own, so the queue does not wait for the sparkles to
                // finish.
                startTask(burst->Emit(24));
                ++m_stats.bursts;
            }
        } else {
            guest->Deny();
            ++m_stats.denied;
        }
        co_await engine::WaitSeconds{0.6f};
        if (queue[i]) {
            showName(*queue[i], false);
            queue[i]->Walk(in ? inside : away, false, {}, false);
        }
        if (in) {
            openDoor(true);
        }
        // This Walk() was given no callback, so time is the only sign that it is over. The extra
        // 0.3 seconds keep the guest from being switched off, and the door from shutting, right at
        // the end of translateTime.
        co_await engine::WaitSeconds{People::translateTime + 0.3f};
        if (queue[i]) {
            queue[i]->TurnOff();
        }
        // After a refusal the door is shut already and this changes nothing.
        openDoor(false);
    }
    // Also reached when the queue is empty, after the single frame waited at the start.
    m_stats.finished = true;
}

// Accepts a null parent, so lookups can be chained without tests in between. Each step after a
// failed one logs as well: a missing homeless model gives three messages in holdOutCard(), the
// last two naming "(none)" as the parent.
engine::SceneObject* CrowdDirector::layoutChild(engine::SceneObject* parent, std::size_t index,
                                                const char* what) const {
    engine::SceneObject* c = parent != nullptr ? parent->child(index) : nullptr;
    if (c == nullptr) {
        engine::Log::configError("CrowdDirector: '" +
                                 (parent != nullptr ? parent->name() : std::string("(none)")) +
                                 "' has no child " + std::to_string(index) + " (" + what + ")");
    }
    return c;
}

void CrowdDirector::holdOutCard(People& guest, bool on) {
    guest.TurnID(on);
    // A homeless guest's current look is the hidden male one, whose card is
    // never seen: the homeless model holds out a card of its own.
    if (guest.isHomeless) {
        // The path is guest, child 1 (homeless root), child 0 (rig), child 1 (the card's holder),
        // as laid down by guest() and look().
        engine::SceneObject* root = layoutChild(&guest.object(), kGuestHomeless, "homeless model");
        engine::SceneObject* rig = layoutChild(root, 0, "homeless rig");
        if (engine::SceneObject* card = layoutChild(rig, kModelCard, "homeless ID card")) {
            card->setActive(on);
        }
    }
}

void CrowdDirector::showName(People& guest, bool on) {
    if (engine::SceneObject* label = layoutChild(&guest.object(), kGuestLabel, "name label")) {
        label->setActive(on);
    }
}

// The leaf and the lit doorway fill the same space, so one is shown exactly when the other is
// hidden. Each is tested by itself, so a scene that has only one of them still works.
void CrowdDirector::openDoor(bool open) {
    if (doorLeaf) {
        doorLeaf->setActive(!open);
    }
    if (doorway) {
        doorway->setActive(open);
    }
}

// A reference field added to the director has to be listed here too, or it would keep pointing at
// the object it had before the remap.
void CrowdDirector::remapRefs(engine::RefRemapper& remap) {
    remap(queue);
    remap(fighter);
    remap(burst);
    remap(doorLeaf);
    remap(doorway);
}

// Null when the scene has no object of that name, which is the case after buildCrowdScene()
// refused its assets, or when the object carries no director.
CrowdDirector* findCrowdDirector(const engine::Scene& scene) {
    SceneObject* o = scene.find(kCrowdDirectorName);
    return o != nullptr ? o->getComponent<CrowdDirector>() : nullptr;
}

void buildCrowdScene(engine::Scene& scene, const CrowdAssets& assets) {
    // Tested before anything is created, so a refusal leaves the scene as it was, with only a log
    // line to tell of it.
    if (!assets.settings || !assets.maleAnimator || !assets.femaleAnimator ||
        !assets.drunkAnimator) {
        engine::Log::write("crowd scene: the assets lack the palettes or a guest controller");
        return;
    }
    // The looks draw from the engine's shared generator. Adding, removing or reordering draws
    // below changes the crowd that a given seed produces.
    engine::Random& random = scene.engine().random();
    Builder b(scene, assets);
    // Paired with finishLoading() below; a return added between the two would leave the scene in
    // its loading state.
    scene.beginLoading();

    SceneObject& cam = scene.createObject("Main Camera");
    // A phone held upright: the door, the head of the queue and the fight
    // fill the picture.
    cam.setPosition({-0.3f, 2.2f, -3.2f});
    // The view drops 1.15 over a depth of 5.7, about eleven degrees down, with +z leading away
    // from the camera.
    cam.lookAt(Vec3(-0.35f, 1.05f, 2.5f));
    auto& camera = cam.addComponent<engine::Camera>();
    camera.isMain = true;
    camera.backgroundColor = {0.16f, 0.12f, 0.30f, 1.0f};

    SceneObject& set = scene.createObject("Set");
    b.box(set, "Wall", {0, 2.25f, 4.45f}, {16.0f, 4.5f, 0.3f}, b.materials().wall);
    // Centred at -0.05 and 0.1 thick, so its top is at height 0, where the guests stand. The
    // carpet lies on it from 0 to 0.02.
    b.box(set, "Pavement", {0, -0.05f, 0.1f}, {16.0f, 0.1f, 8.6f}, b.materials().ground);
    b.box(set, "Carpet", {0, 0.01f, 2.6f}, {1.3f, 0.02f, 3.4f}, b.materials().carpet);
    b.box(set, "Frame", {0, 1.35f, 4.28f}, {1.8f, 2.7f, 0.1f}, b.materials().frame);
    for (float x : {-1.05f, 1.05f}) {
        b.box(set, "Post", {x, 0.5f, 3.5f}, {0.12f, 1.0f, 0.12f}, b.materials().frame);
        b.box(set, "Lamp", {x, 1.05f, 3.5f}, {0.22f, 0.22f, 0.22f}, b.materials().lamp,
              engine::MeshShape::Sphere);
    }
    // The lit doorway in the door leaf's place, shown while a guest goes in.
    b.box(set, "Doorway", {0, 1.25f, 4.2f}, {1.5f, 2.5f, 0.2f}, b.materials().doorway)
        .object()
        .setActive(false);
    // Same centre and size as the doorway, so openDoor() can swap them. Its front is at z 4.1,
    // ahead of the frame's front at 4.23.
    Renderer& doorLeaf =
        b.box(set, "Door", {0, 1.25f, 4.2f}, {1.5f, 2.5f, 0.2f}, b.materials().door);
    SceneObject& sign = scene.createObject("Sign", &set);
    sign.setPosition({0, 3.2f, 4.1f});
    b.box(sign, "Board", {0, 0, 0}, {2.6f, 0.75f, 0.12f}, b.materials().sign);
    // The board is 0.12 deep, so its face is 0.06 in front of its centre; at -0.1 the text floats
    // just clear of it.
    b.label(sign, "THE DOOR", {0, 0, -0.1f}, 0.45f);
    // The shadows are transparent: after the ground, before the particles.
    auto& sorter = set.addComponent<RenderQueueSorter>();
    sorter.queueGroups = {{2500, {b.materials().shadow}}, {3100, {b.materials().fx}}};

    SceneObject& sparkles = scene.createObject("Sparkles");
    sparkles.setPosition({0, 1.2f, 3.0f});
    engine::ParticleSystem::Settings s;
    s.startLifetime = {4.0f, 5.0f};
    s.startSpeed = {1.0f, 2.5f};
    s.startSize = {0.06f, 0.12f};
    s.startColor = {engine::Color{1, 0.9f, 0.3f, 1}, engine::Color{1, 0.5f, 0.9f, 1}};
    s.shapeRadius = 0.3f;
    // Neither looping nor playing on awake, the system stays still until the director calls Emit()
    // for an accepted guest.
    s.looping = false;
    s.playOnAwake = false;
    auto& sparkleSystem = sparkles.addComponent<engine::ParticleSystem>(s);
    sparkleSystem.sharedMaterial = b.materials().fx;
    auto& burst = sparkles.addComponent<ParticleMovement>();
    burst.target = &sign;
    // Well below the shortest lifetime of four seconds, so no sparkle expires before this time is
    // up.
    burst.timeToTarget = 1.5f;

    auto& director = scene.createObject(kCrowdDirectorName).addComponent<CrowdDirector>();
    director.burst = &burst;
    director.doorLeaf = &doorLeaf.object();
    // Found by name, because the call that made it ended in setActive() and kept no reference.
    // Renaming the box above would leave the director without a doorway.
    director.doorway = set.findChild("Doorway");
    std::vector<People*> guests;
    for (int i = 0; i < assets.guests; ++i) {
        // Named once dressed, by the look it gets.
        People& p = b.guest("Guest " + std::to_string(i + 1),
                            director.queueSlot(static_cast<std::size_t>(i)));
        // Both lists are filled in the same order, so the index used for dressing below is also
        // the guest's place in the queue.
        guests.push_back(&p);
        director.queue.push_back(&p);
    }
    // On either side of the door and in front of it, so the fight is seen
    // rather than hidden behind the door.
    People& fighterA = b.guest("Max", kFighterSpot);
    People& fighterB = b.guest("Rex", {-kFighterSpot.x, kFighterSpot.y, kFighterSpot.z});
    scene.finishLoading();

    // Dress the queue: traits by place, looks and colours drawn.
    for (std::size_t i = 0; i < guests.size(); ++i) {
        People& p = *guests[i];
        // True for places 0, 3, 6 and 9. The traits below also go by place, so a short queue lacks
        // some: with two guests there is neither a homeless nor an edgy one.
        p.correct = i % 3 == 0;
        // This guest takes nothing from the random generator, so the draws of the guests behind do
        // not depend on how it is dressed.
        if (i == 2) {
            p.SetHomeless();
            turnInQueue(p);
            nameGuest(p, i);
            continue;
        }
        const auto gender =
            random.rangeInt(0, 2) == 0 ? People::Gender::male : People::Gender::female;
        // The gender is drawn in a statement of its own because C++ does not fix the order in
        // which arguments are evaluated; two draws inside one call could swap between compilers.
        p.Init(gender, random.rangeInt(18, 40));
        if (i == 3) {
            // The edgy look picks its own colours and a white front top.
            p.SetEdgy();
        } else if (p.current.clothesProperty) {
            p.current.clothesProperty->RandomColor();
            // Places 1, 5 and 9. The first two of them are also made drunk below.
            if (i % 4 == 1) {
                p.current.clothesProperty->SetHat(random.rangeInt(
                    0, static_cast<int>(p.current.clothesProperty->m_renderer_hats.size())));
            }
        }
        p.FinishDressing();
        if (i == 1 || i == 5) {
            p.SetDrunk();
        }
        turnInQueue(p);
        // Comes last, when the look and with it the gender are settled.
        nameGuest(p, i);
    }

    fighterA.Init(People::Gender::male, 31);
    fighterA.SetAsFighter(fighterB);
    fighterA.FinishDressing();
    // Run() looks at this when the first guest reaches the door, and starts the fight only if
    // SetAsFighter() has left a partner.
    director.fighter = &fighterA;
}

}  // namespace casting::app
