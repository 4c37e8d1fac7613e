#pragma once

#include <memory>
#include <string>
#include <vector>

#include "characters/character_settings.h"
#include "crowd/people.h"
#include "crowd/scene_effects.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/scene.h"

namespace casting::app {

// One garment of a wardrobe: a box around `center` in the model's space.
struct CrowdGarment {
    std::string name;
    engine::Vec3 center{0.0f};
    engine::Vec3 size{0.1f};
};

// The garments a model carries, group by group, in style order.
struct CrowdWardrobe {
    std::vector<CrowdGarment> dresses;
    std::vector<CrowdGarment> topsPost;
    std::vector<CrowdGarment> lssweater;
    std::vector<CrowdGarment> topsFront;
    std::vector<CrowdGarment> bottoms;
    std::vector<CrowdGarment> shoes;
    std::vector<CrowdGarment> accesories;
    std::vector<CrowdGarment> hats;
};

// Everything the door scene is built from.
struct CrowdAssets {
    std::shared_ptr<const Character_Settings> settings;
    People::ControllerPtr maleAnimator;
    People::ControllerPtr femaleAnimator;
    People::ControllerPtr drunkAnimator;
    CrowdWardrobe female;
    CrowdWardrobe male;
    CrowdWardrobe edgy;
    // Guests in the queue, besides the fighting pair.
    int guests = 8;
};

using CrowdAssetsLoad = engine::Loaded<CrowdAssets>;

// data/character_settings.json for the palettes, and data/crowd/ for the
// guests' controllers (guest_male.json, guest_female.json, guest_drunk.json)
// and their wardrobe (wardrobe.json).
CrowdAssetsLoad loadCrowdAssets(const std::string& dataDir);
// The wardrobe file's text, checked.
bool parseCrowdWardrobe(const std::string& text, const std::string& sourceName, CrowdAssets& into,
                        std::string& error);

struct CrowdStats {
    int guests = 0;
    int accepted = 0;
    int denied = 0;
    int fights = 0;
    int bursts = 0;
    bool finished = false;
};

// Runs the door: the head of the queue walks up, wears its name, shows the ID
// card and is let in through the opened door or sent away; the queue steps
// forward; the fighting pair starts their fight once the door is busy.
class CrowdDirector : public engine::Component {
  public:
    std::vector<engine::Ref<People>> queue;
    engine::Ref<People> fighter;
    engine::Ref<ParticleMovement> burst;
    // Swapped while a guest goes in: the closed door and the lit doorway.
    engine::Ref<engine::SceneObject> doorLeaf;
    engine::Ref<engine::SceneObject> doorway;
    engine::Vec3 door{0.0f, 0.0f, 3.0f};
    // In the open doorway, in front of the door's plane: past it the guest
    // would be drawn over the wall.
    engine::Vec3 inside{0.0f, 0.0f, 3.9f};
    engine::Vec3 away{6.0f, 0.0f, 0.0f};
    float queueSpacing = 1.4f;
    float idTime = 0.8f;

    const CrowdStats& stats() const { return m_stats; }
    // A guest is let in unless drunk or homeless.
    static bool letIn(const People& guest) { return !guest.isDrunk && !guest.isHomeless; }
    engine::Vec3 queueSlot(std::size_t place) const;

    void start() override;

  protected:
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    engine::Task Run();
    // The card the guest holds out and the name it wears while at the door.
    void holdOutCard(People& guest, bool on);
    void showName(People& guest, bool on);
    void openDoor(bool open);
    // A child of the layout buildCrowdScene gives guests; logged when missing.
    engine::SceneObject* layoutChild(engine::SceneObject* parent, std::size_t index,
                                     const char* what) const;
    CrowdStats m_stats;
};

// Builds the door scene into `scene`: camera, ground, door and sign, the
// queue of guests with their traits, the fighting pair, the particle burst
// and labels facing the camera. The director (on the object named
// kCrowdDirectorName) starts at the first frame.
void buildCrowdScene(engine::Scene& scene, const CrowdAssets& assets);
inline constexpr const char* kCrowdDirectorName = "Door Director";
// The scene's director, or null when the scene has none.
CrowdDirector* findCrowdDirector(const engine::Scene& scene);

}  // namespace casting::app
