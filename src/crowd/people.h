#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crowd/clothing.h"
#include "engine/animation_controller.h"
#include "engine/animator.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/task.h"

namespace casting {

class BlobShadowFollower;
class Character_PropertyBlock;
class Clothes_PropertyBlock;

// A guest of the door scene: one object holding a female, a male, an edgy male
// and a homeless look, of which one shows. It dresses the look, walks the guest
// with idle blinking, and plays the door's reactions.
//
// Child layout of the guest object: 0 carries the BlobShadowFollower, 1 is the
// homeless root (its child 0 holds that look's state machine), 2 and 3 are
// hidden for a homeless guest, 5 is the drunk effect and 6 the fight effect.
// Child 2 of each model's root (of the homeless rig) is the point its ground
// shadow follows.
class People : public engine::Component {
  public:
    enum class Gender : std::int32_t { male = 0, female = 1 };
    using MyReadyFunc = std::function<void()>;
    using ControllerPtr = std::shared_ptr<const engine::AnimationController>;

    struct Character {
        // A front look keeps its idle gaze centred.
        bool isFront = false;
        engine::Ref<engine::SceneObject> obj;
        engine::Ref<engine::Animator> anim;
        engine::Ref<Character_PropertyBlock> charProperty;
        engine::Ref<Clothes_PropertyBlock> clothesProperty;  // may be empty
        engine::Ref<engine::SceneObject> id;
    };

    Gender gender = Gender::male;
    std::string _name;
    std::int32_t age = 0;
    std::vector<Clothing> clothes;
    // Never given a front top by FinishDressing.
    bool correct = false;
    bool correctPhotoID = true;
    bool isDrunk = false;
    bool isHomeless = false;
    bool isEdgy = false;
    bool isXRays = false;
    engine::Ref<engine::Animator> anim;
    static inline std::uint32_t animHash = 0;  // "Idle"

    ControllerPtr maleAnimator;
    ControllerPtr femaleAnimator;
    ControllerPtr drunkAnimator;

    Character female;
    Character male;
    Character edgy;
    engine::Ref<engine::SceneObject> hobo;
    // The look whose face and clothes the operations change.
    Character current;
    std::vector<engine::Ref<engine::SceneObject>> hipTransforms;
    engine::Ref<BlobShadowFollower> blobShadow;

    static constexpr float translateTime = 1.2f;
    static inline std::uint32_t boolWalk = 0;  // "Walk"
    static constexpr const char* triggerAccept = "Accepted";
    static constexpr const char* triggerDenied = "Denied";

    bool isFighter = false;
    engine::Ref<People> fightPartner;
    float positionX = 0.0f;
    engine::Ref<engine::SceneObject> visualAid;

    People() = default;
    People(Gender gender_, std::int32_t age_, std::vector<Clothing> clothes_)
        : gender(gender_), age(age_), clothes(std::move(clothes_)) {}

    void Init(Gender gender_, int age_);
    void ResetPositions();
    void SetDrunk();
    void SetHomeless();
    void SetAsFighter(People& other);
    void AssingFrom(const People& p);
    void SetEdgy();
    void CreateRandom();
    void Accept();
    void Deny();
    // `fighter` is not read.
    void Walk(engine::Vec3 to, bool isReady, MyReadyFunc Ready, bool fighter);
    void TurnOff();
    void SetHasPants(bool on) { hasPants = on; }
    void SetHasShirt(bool on) { hasShirt = on; }
    void SetHasShoes(bool on) { hasShoes = on; }
    void SetHasBlazer(bool on) { hasBlazer = on; }
    void SetHasHat(bool on) { hasHat = on; }
    void FinishDressing();
    void OnGameOver();
    void Undress();
    void ShowID();
    void TurnID(bool on);
    void Fight();
    void ResetClothes();

    // The running idle-blink task, for tools and tests.
    engine::TaskHandle blinkTask() const { return blinkCoroutine.handle; }
    bool hasBlazerChosen() const { return hasBlazer; }
    bool hasHatChosen() const { return hasHat; }

    void awake() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    void SetMesh();
    engine::Task IdleBlink();
    engine::Task WalkTask(engine::Vec3 to, bool isReady, MyReadyFunc Ready);
    engine::Task ReadyTask(MyReadyFunc Ready);
    void followShadow(engine::SceneObject* modelRoot);
    void showEffect(engine::Ref<engine::SceneObject>& effect, bool on, const char* what);
    void startIdleBlink();
    static void remapCharacter(engine::RefRemapper& remap, Character& c);

    // A clone starts without a task: the original's belongs to the original.
    struct OwnTask {
        engine::TaskHandle handle;
        OwnTask() = default;
        OwnTask(const OwnTask&) {}
        OwnTask& operator=(const OwnTask&) = delete;
    };
    OwnTask blinkCoroutine;
    bool hasPants = false;
    bool hasShirt = false;
    bool hasShoes = false;
    bool hasBlazer = false;
    bool hasHat = false;
    std::int32_t pantsColorIndex = 0;
    std::int32_t shirtColorIndex = 0;
    std::int32_t blazerColorIndex = 0;
    std::int32_t shoesColorIndex = 0;
    engine::Ref<engine::SceneObject> fightParticles;
    engine::Ref<engine::SceneObject> drunkParticles;
};

}  // namespace casting
