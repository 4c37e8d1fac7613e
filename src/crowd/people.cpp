/*
 * Runs one crowd guest: picks which of its looks is shown, dresses it, and makes it blink, walk
 * and fight. SetMesh is the centre: from isHomeless, isEdgy and gender it fills current and anim,
 * which the face, clothes and animation methods use, so a flag must be set before the call that
 * leads to SetMesh. Init adds the blink task and the idle animation, and FinishDressing fills the
 * clothes still open. Timed work runs as tasks that read current again after a wait, because the
 * look may have changed meanwhile.
 */
#include "crowd/people.h"

#include <string>

#include "characters/character_property_block.h"
#include "crowd/clothes_property_block.h"
#include "crowd/scene_effects.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/name_hash.h"
#include "engine/scene_object.h"
#include "util/kestro_helper.h"

namespace casting {

namespace {

// Positions in the guest object's child list: reordering its children redirects these lookups
// without a compile error.
constexpr std::size_t kShadowChild = 0;
constexpr std::size_t kHoboChild = 1;
constexpr std::size_t kDrunkChild = 5;
constexpr std::size_t kFightChild = 6;
// Child of a model's root that its ground shadow follows.
constexpr std::size_t kShadowPoint = 2;

// Scales the step drawn in IdleBlink: -1, 0 and 1 become a gaze of -0.6, 0 and 0.6.
constexpr float kGaze = 0.6f;
constexpr int kSadMouth = 3;
constexpr int kAngryEyebrows = 1;

void setActive(const engine::Ref<engine::SceneObject>& obj, bool on) {
    if (obj) {
        obj->setActive(on);
    }
}

}  // namespace

void People::awake() {
    // Both hashes are static, so the first guest to wake computes them for all, and the test on
    // animHash covers boolWalk too.
    if (animHash == 0) {
        animHash = engine::nameHash("Idle");
        boolWalk = engine::nameHash("Walk");
    }
    drunkParticles = object().child(kDrunkChild);
    fightParticles = object().child(kFightChild);
}

void People::followShadow(engine::SceneObject* modelRoot) {
    if (!blobShadow) {
        engine::Log::write("People '" + object().name() + "': no blobShadow");
        return;
    }
    engine::SceneObject* point = modelRoot != nullptr ? modelRoot->child(kShadowPoint) : nullptr;
    if (point == nullptr) {
        engine::Log::write("People '" + object().name() +
                           "': the shown model has no shadow point (child 2)");
    }
    // A missing point is stored as well: BlobShadowFollower then leaves the shadow where it is
    // instead of tracking the previous look.
    blobShadow->m_follow = point;
}

// A missing effect is logged only when switched on, so Undress stays quiet for a guest that has
// none.
void People::showEffect(engine::Ref<engine::SceneObject>& effect, bool on, const char* what) {
    if (effect) {
        effect->setActive(on);
    } else if (on) {
        engine::Log::write("People '" + object().name() + "': no " + what);
    }
}

// isHomeless is tested before isEdgy, and both before gender. current is a copy of a look, so a
// reference replaced in female, male or edgy does not reach it until SetMesh runs again.
void People::SetMesh() {
    if (isHomeless) {
        // The homeless look has no Character of its own: face and clothes calls go to the hidden
        // male look, while anim comes from the homeless rig.
        current = male;
        setActive(female.obj, false);
        setActive(male.obj, false);
        setActive(hobo, true);
        setActive(edgy.obj, false);
        engine::SceneObject* rig = hobo ? hobo->child(0) : nullptr;
        anim = rig != nullptr ? rig->getComponent<engine::Animator>() : nullptr;
        return;
    }
    if (isEdgy) {
        gender = Gender::male;
        current = edgy;
        setActive(female.obj, false);
        setActive(male.obj, false);
        setActive(edgy.obj, true);
        setActive(hobo, false);
        anim = edgy.anim;
        followShadow(male.obj.get());
        if (edgy.clothesProperty) {
            edgy.clothesProperty->SetEdgy(true);
        }
        if (edgy.charProperty) {
            edgy.charProperty->RandomizeCharacter(this);
        }
        // With these four flags set, FinishDressing leaves the edgy outfit alone and draws only
        // accessories.
        hasPants = true;
        hasShirt = true;
        hasShoes = true;
        hasBlazer = true;
        return;
    }
    setActive(edgy.obj, false);
    const bool isFemale = gender == Gender::female;
    current = isFemale ? female : male;
    anim = current.anim;
    const ControllerPtr& controller = isFemale ? femaleAnimator : maleAnimator;
    // This also replaces the controller that SetDrunk installed, so SetDrunk has to come after the
    // last SetMesh.
    if (anim && controller) {
        anim->setController(controller);
    } else if (anim) {
        engine::Log::write("People '" + object().name() + "': no " +
                           (isFemale ? "femaleAnimator" : "maleAnimator"));
    }
    setActive(female.obj, isFemale);
    setActive(male.obj, !isFemale);
    setActive(hobo, false);
    followShadow(current.obj.get());
    if (current.charProperty) {
        current.charProperty->RandomizeCharacter(this);
    }
}

void People::startIdleBlink() {
    // One blink task per face: a second Init must not leave the first running.
    stopTask(blinkCoroutine.handle);
    blinkCoroutine.handle = {};
    // An inactive guest keeps an empty handle; a later Init or the end of a walk starts the
    // blinking.
    if (object().activeInHierarchy()) {
        blinkCoroutine.handle = startTask(IdleBlink());
    }
}

// SetMesh runs before the rest because it chooses the current and anim used below. It may also
// override the gender passed in: an edgy guest that is not homeless becomes male.
void People::Init(Gender gender_, int age_) {
    gender = gender_;
    age = age_;
    SetMesh();
    startIdleBlink();
    object().setRotation(engine::Quat(1.0f, 0.0f, 0.0f, 0.0f));
    if (anim) {
        // Idle guests start at different points so that they are out of step.
        anim->play(animHash, 0, engine().random().rangeFloat(0.0f, 1.0f));
    }
}

// Runs until it is stopped. The upper bound of rangeInt counts as excluded, as the index draws in
// FinishDressing need, so a round has 0, 1 or 2 blinks and g is -1, 0 or 1. A round of 0 is just
// the pause of 3 seconds.
engine::Task People::IdleBlink() {
    engine::Random& random = engine().random();
    co_await engine::WaitSeconds{random.rangeFloat(0.0f, 3.0f)};
    for (;;) {
        const int blinks = random.rangeInt(0, 3);
        for (int i = 0; i < blinks; ++i) {
            if (Character_PropertyBlock* face = current.charProperty.get()) {
                face->m_blink = true;
                face->UpdatePropertyBlocks();
            }
            co_await engine::WaitSeconds{0.1f};
            const int g = random.rangeInt(-1, 2);
            // The gaze changes together with the opening of the lids, so the pupils are not seen
            // jumping. The block is fetched again because SetMesh may have replaced current during
            // the wait.
            if (Character_PropertyBlock* face = current.charProperty.get()) {
                face->m_eyeDirection_horizontal =
                    current.isFront ? 0.0f : static_cast<float>(g) * kGaze;
                face->m_blink = false;
                face->UpdatePropertyBlocks();
            }
        }
        co_await engine::WaitSeconds{3.0f};
    }
}

// The task moves the guest object, so the model's own offset and turn are cleared to make it stand
// where the object goes. An inactive guest gets only this reset: it does not walk and Ready is not
// called.
void People::Walk(engine::Vec3 to, bool isReady, MyReadyFunc Ready, bool /*fighter*/) {
    if (object().activeSelf()) {
        startTask(WalkTask(to, isReady, std::move(Ready)));
    }
    if (current.obj) {
        current.obj->setLocalPosition(engine::Vec3(0.0f));
        current.obj->setLocalRotation(engine::Quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
}

// The parameters are values because they must outlive the waits inside the coroutine. Blinking
// stops first, or it would shift the gaze while the guest walks; one last blink brings the eyes
// back to the centre.
engine::Task People::WalkTask(engine::Vec3 to, bool isReady, MyReadyFunc Ready) {
    stopTask(blinkCoroutine.handle);
    if (Character_PropertyBlock* face = current.charProperty.get()) {
        face->m_blink = true;
        face->UpdatePropertyBlocks();
    }
    co_await engine::WaitSeconds{0.1f};

    if (Character_PropertyBlock* face = current.charProperty.get()) {
        face->m_eyeDirection_horizontal = 0.0f;
        face->m_blink = false;
        face->UpdatePropertyBlocks();
    }
    if (anim) {
        anim->setBool(boolWalk, true);
    }
    co_await kestroHelper::MoveToLocalPosition(&object(), to, translateTime);

    blinkCoroutine.handle = startTask(IdleBlink());
    if (anim) {
        anim->setBool(boolWalk, false);
    }
    if (isReady) {
        if (Ready) {
            // Started as its own task and not awaited, so the fade to idle below does not wait for
            // the callback. An empty std::function would throw when called, hence the test before
            // it.
            startTask(ReadyTask(std::move(Ready)));
        } else {
            engine::Log::write("People '" + object().name() +
                               "': a walk with isReady has no Ready callback");
        }
    }
    // As in Init, a random offset keeps guests that arrive together from idling in step.
    const float offset = engine().random().rangeFloat(0.0f, 1.0f);
    if (anim) {
        anim->crossFadeInFixedTime(animHash, 0.25f, 0, offset);
    }
}

engine::Task People::ReadyTask(MyReadyFunc Ready) {
    co_await engine::NextFrame{};
    Ready();
}

void People::SetDrunk() {
    isDrunk = true;
    if (Character_PropertyBlock* face = current.charProperty.get()) {
        face->m_isDrunk = true;
        face->UpdatePropertyBlocks();
    }
    if (anim && drunkAnimator) {
        anim->setController(drunkAnimator);
    } else if (anim) {
        engine::Log::write("People '" + object().name() + "': no drunkAnimator");
    }
    showEffect(drunkParticles, true, "drunk effect (child 5)");
}

// The flag is set before Init so that SetMesh takes its homeless branch. That branch does not
// touch the shadow, so it is aimed here, through the child layout and not through blobShadow.
void People::SetHomeless() {
    isHomeless = true;
    setActive(object().child(2), false);
    setActive(object().child(3), false);
    engine::SceneObject* hoboRoot = object().child(kHoboChild);
    setActive(hoboRoot, true);
    engine::SceneObject* shadowHolder = object().child(kShadowChild);
    auto* shadow =
        shadowHolder != nullptr ? shadowHolder->getComponent<BlobShadowFollower>() : nullptr;
    engine::SceneObject* rig = hoboRoot != nullptr ? hoboRoot->child(0) : nullptr;
    engine::SceneObject* point = rig != nullptr ? rig->child(kShadowPoint) : nullptr;
    if (shadow != nullptr && point != nullptr) {
        shadow->m_follow = point;
    } else {
        engine::Log::write("People '" + object().name() +
                           "': the homeless layout needs a shadow on child 0 and a point at "
                           "child 2 of child 0 of child 1");
    }
    showEffect(drunkParticles, true, "drunk effect (child 5)");
    Init(Gender::male, engine().random().rangeInt(18, 40));
}

// The pairing is one-sided: only this guest gets fightPartner and isFighter, so Fight has to be
// called on this one. It keeps its age and is not dressed here, while the other gets a random age
// and FinishDressing.
void People::SetAsFighter(People& other) {
    fightPartner = &other;
    showEffect(fightParticles, true, "fight effect (child 6)");
    isFighter = true;
    Init(Gender::male, age);
    if (male.clothesProperty) {
        male.clothesProperty->RandomColor();
    }
    // Must come before other.Init, since startIdleBlink starts no task on an inactive object.
    other.object().setActive(true);
    setActive(other.object().child(kFightChild), true);
    other.Init(Gender::male, engine().random().rangeInt(18, 40));
    other.ResetPositions();
    const engine::Vec3 p = object().position();
    // Mirrors the position across x = 0: a guest at (2, 0, 1) puts the other at (-2, 0, 1).
    other.object().setPosition({-p.x, p.y, p.z});
    if (other.male.clothesProperty) {
        other.male.clothesProperty->RandomColor();
    }
    other.FinishDressing();
}

void People::AssingFrom(const People& p) {
    gender = p.gender;
    age = p.age;
    isEdgy = p.isEdgy;
    _name = p._name;
    // Comes before the copy because it selects current and randomizes the character, which would
    // otherwise overwrite what was copied. isHomeless is not taken from p, so this guest's own
    // flag still counts.
    SetMesh();
    if (current.charProperty && p.current.charProperty) {
        current.charProperty->CreateCharacterFrom(*p.current.charProperty);
    }
}

void People::SetEdgy() {
    isEdgy = true;
    Init(Gender::male, age);
    SetMesh();
}

void People::CreateRandom() {
    age = engine().random().rangeInt(18, 40);
    SetMesh();
}

void People::Accept() {
    if (current.charProperty) {
        current.charProperty->MouthExpressionHappy();
    }
    if (anim) {
        anim->setTrigger(triggerAccept);
    }
}

void People::Deny() {
    if (current.charProperty) {
        current.charProperty->MouthExpressionSad();
    }
    if (anim) {
        anim->setTrigger(triggerDenied);
    }
}

void People::TurnOff() {
    object().setActive(false);
}

// Fills only parts whose flag is still false, so earlier choices are kept. A part with an empty
// list stays open, and accessories, which have no flag, are drawn on each call.
void People::FinishDressing() {
    Clothes_PropertyBlock* c = current.clothesProperty.get();
    if (c == nullptr) {
        return;
    }
    engine::Random& random = engine().random();
    auto count = [](std::size_t n) { return static_cast<int>(n); };

    if (!hasBlazer && !c->m_renderer_topsFront.empty()) {
        const int r = random.rangeInt(0, 10);
        // r runs from 0 to 9, so a front top comes up in five draws of ten. Otherwise hasBlazer
        // stays false and a later call draws again.
        if (r <= 4 && !correct) {
            c->SetTopFront(random.rangeInt(0, count(c->m_renderer_topsFront.size())));
            hasBlazer = true;
        }
    }
    if (!hasShirt && !c->m_renderer_topsPost.empty()) {
        const int r = random.rangeInt(0, 10);
        // Draws 0 to 3 of ten give a sweater if there is one; the outer test ensures that the
        // other branch has an item to pick.
        if (r < 4 && !c->m_renderer_lssweater.empty()) {
            c->SetLongSleeveSwater(random.rangeInt(0, count(c->m_renderer_lssweater.size())));
        } else {
            c->SetTopPost(random.rangeInt(0, count(c->m_renderer_topsPost.size())));
        }
        hasShirt = true;
    }
    if (!hasPants && !c->m_renderer_bottoms.empty()) {
        c->SetBottoms(random.rangeInt(0, count(c->m_renderer_bottoms.size())));
        hasPants = true;
    }
    if (!hasShoes && !c->m_renderer_shoes.empty()) {
        c->SetShoes(random.rangeInt(0, count(c->m_renderer_shoes.size())));
        hasShoes = true;
    }
    // A female guest may also wear both accessories.
    const int extra = gender == Gender::female ? 1 : 0;
    // With two accessories a male draws -1 to 1 and a female -1 to 2, where 2, the size of the
    // list, stands for both.
    const int style = random.rangeInt(-1, count(c->m_renderer_accesories.size()) + extra);
    c->m_color_accesories = random.rangeInt(0, Clothes_PropertyBlock::NOCOLORS);
    c->SetAccesories(style);
}

void People::OnGameOver() {
    if (anim) {
        anim->setBool(boolWalk, false);
    }
}

// Resets the choices only: the shown model and its clothes stay until SetMesh and the dressing
// calls run again. With fightPartner empty, Fight logs and returns.
void People::Undress() {
    isFighter = false;
    isEdgy = false;
    isXRays = false;
    correct = false;
    correctPhotoID = false;
    isDrunk = false;
    isHomeless = false;
    hasPants = false;
    hasShirt = false;
    hasShoes = false;
    hasBlazer = false;
    hasHat = false;
    showEffect(drunkParticles, false, "drunk effect");
    showEffect(fightParticles, false, "fight effect");
    pantsColorIndex = -1;
    shirtColorIndex = -1;
    blazerColorIndex = -1;
    shoesColorIndex = -1;
    fightPartner.reset();
}

void People::ShowID() {
    if (anim) {
        anim->setTrigger("ShowID");
    }
}

void People::TurnID(bool on) {
    if (current.id) {
        current.id->setActive(on);
    } else {
        engine::Log::write("People '" + object().name() + "': the current look has no ID card");
    }
}

void People::Fight() {
    People* partner = fightPartner.get();
    if (partner == nullptr) {
        engine::Log::write("People '" + object().name() + "': Fight without a fightPartner");
        return;
    }
    if (anim) {
        anim->setInteger("IdleFight", 1);
    }
    // The guest with the larger x gets 15 degrees and the other 160: at x = 2 against -2 this one
    // gets 15. Equal x counts as not on the right.
    const bool onTheRight = object().position().x > partner->object().position().x;
    object().setLocalEulerAngles({0.0f, onTheRight ? 15.0f : 160.0f, 0.0f});
    partner->object().setLocalEulerAngles({0.0f, onTheRight ? 160.0f : 15.0f, 0.0f});
    if (partner->anim) {
        partner->anim->setInteger("IdleFight", 1);
    }
    // Stopped before the faces are set, because this guest's blink or walk task would change its
    // gaze and lids again.
    stopAllTasks();
    for (People* who : {this, partner}) {
        if (Character_PropertyBlock* face = who->current.charProperty.get()) {
            face->m_eyeDirection_horizontal = 0.0f;
            face->m_blink = false;
            face->m_mouthExpresion = kSadMouth;
            face->m_eyebrowExpression = kAngryEyebrows;
            face->UpdatePropertyBlocks();
        }
    }
}

// Stores starting values in the female and male blocks and leaves the edgy one as it is. The sexes
// differ in two styles: bottom (2 for male, 0 for female) and front top (0 and -1).
void People::ResetClothes() {
    auto reset = [](Clothes_PropertyBlock& c, bool isMale) {
        c.m_color_hat = 0;
        c.m_color_shoes = 0;
        c.m_color_bottom = 0;
        c.m_color_dresses = 0;
        c.m_color_topPost = 0;
        c.m_color_topFront = 0;
        c.m_color_accesories = 0;
        c.m_style_hat = -1;
        c.m_style_shoes = 0;
        c.m_style_bottom = isMale ? 2 : 0;
        c.m_style_dresses = -1;
        c.m_style_topPost = 0;
        c.m_style_topFront = isMale ? 0 : -1;
        c.m_style_lsSweater = -1;
        c.m_style_accesories = -1;
    };
    if (female.clothesProperty) {
        reset(*female.clothesProperty, false);
    }
    if (male.clothesProperty) {
        reset(*male.clothesProperty, true);
    }
}

// Clears the models' local offsets but keeps the guest object's position, turning it towards the
// world origin.
void People::ResetPositions() {
    for (engine::SceneObject* model : {female.obj.get(), male.obj.get(), hobo.get()}) {
        if (model != nullptr) {
            model->setLocalPosition(engine::Vec3(0.0f));
            model->setLocalRotation(engine::Quat(1.0f, 0.0f, 0.0f, 0.0f));
        }
    }
    object().lookAt(engine::Vec3(0.0f), engine::kWorldUp);
}

// The strings are separate from the method names, so renaming a method does not rename its
// operation.
void People::registerOperations() {
    using P = People;
    addOperation("ResetPositions", &P::ResetPositions);
    addOperation("SetDrunk", &P::SetDrunk);
    addOperation("SetHomeless", &P::SetHomeless);
    addOperation("SetEdgy", &P::SetEdgy);
    addOperation("CreateRandom", &P::CreateRandom);
    addOperation("Accept", &P::Accept);
    addOperation("Deny", &P::Deny);
    addOperation("TurnOff", &P::TurnOff);
    addOperation("SetHasPants", &P::SetHasPants);
    addOperation("SetHasShirt", &P::SetHasShirt);
    addOperation("SetHasShoes", &P::SetHasShoes);
    addOperation("SetHasBlazer", &P::SetHasBlazer);
    addOperation("SetHasHat", &P::SetHasHat);
    addOperation("FinishDressing", &P::FinishDressing);
    addOperation("OnGameOver", &P::OnGameOver);
    addOperation("Undress", &P::Undress);
    addOperation("ShowID", &P::ShowID);
    addOperation("TurnID", &P::TurnID);
    addOperation("Fight", &P::Fight);
    addOperation("ResetClothes", &P::ResetClothes);
}

void People::remapCharacter(engine::RefRemapper& remap, Character& c) {
    remap(c.obj);
    remap(c.anim);
    remap(c.charProperty);
    remap(c.clothesProperty);
    remap(c.id);
}

// Covers the references this component holds, including those in current, which is a copy with
// references of its own. A new Ref member needs a line here, or in remapCharacter if it joins
// Character.
void People::remapRefs(engine::RefRemapper& remap) {
    remapCharacter(remap, female);
    remapCharacter(remap, male);
    remapCharacter(remap, edgy);
    remapCharacter(remap, current);
    remap(hobo);
    remap(anim);
    remap(hipTransforms);
    remap(blobShadow);
    remap(fightPartner);
    remap(visualAid);
    remap(fightParticles);
    remap(drunkParticles);
    for (Clothing& c : clothes) {
        remap(c.mesh);
    }
}

}  // namespace casting
