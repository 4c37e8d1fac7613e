/*
 * Plays a scripted casting scene: an opening with a bubble and a camera move, then one turn per
 * call of NextActor, then a score screen. The opening runs as a task that resets currentActor and
 * sets ready at its end. Each turn updates the slider, star and bubble, makes the director react,
 * sends the current actor off and raises currentActor. Walks run as tasks of their own, and
 * delayed steps are invoked by their registered names.
 */
#include "menus/scr_demo_casting.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui_view.h"
#include "shell/presentation.h"
#include "util/kestro_helper.h"

namespace casting {

namespace {

constexpr float kBubbleSeconds = 1.25f;
constexpr float kScoreScreenDelay = 1.25f;

// Gives null both for an unset object and for one without a view, so callers need a single test.
engine::UIView* viewOf(const engine::Ref<engine::SceneObject>& o) {
    return o ? o->getComponent<engine::UIView>() : nullptr;
}

engine::Animator* animatorOf(const engine::Ref<engine::SceneObject>& o) {
    return o ? o->getComponentInChildren<engine::Animator>(true) : nullptr;
}

void log(const std::string& line) {
    engine::Log::configError("SCR_DemoCasting: " + line);
}

}  // namespace

void SCR_DemoCasting::registerOperations() {
    addOperation("SetUpActors", &SCR_DemoCasting::SetUpActors);
    addOperation("NextActor", &SCR_DemoCasting::NextActor);
    // This name and the next must match the strings passed to invoke further down.
    addOperation("HideBubble", &SCR_DemoCasting::HideBubble);
    addOperation("ShowScoreScreen", &SCR_DemoCasting::ShowScoreScreen);
}

void SCR_DemoCasting::remapRefs(engine::RefRemapper& remap) {
    remap(director);
    remap(actors);
    remap(exitDirection);
    remap(entranceDirection);
    remap(cameraPositions);
    remap(target);
    remap(gameplayBubble);
    remap(gameplayBubbleText);
    remap(transitionBubble);
    remap(transitionBubbleText);
    remap(scoreScreen);
    remap(scoreSlider);
    remap(starParents);
}

void SCR_DemoCasting::start() {
    // The task begins with a wait, so SetUpUI hides the bubbles before the opening shows one.
    startTask(IESetUpActors());
    SetUpUI();
}

void SCR_DemoCasting::SetUpActors() {
    startTask(IESetUpActors());
}

void SCR_DemoCasting::SetUpUI() {
    if (scoreSlider) {
        scoreSlider->setValue(0.0f);
    }
    for (const auto& parent : starParents) {
        if (!parent || parent->childCount() < 2) {
            log("a star parent needs an unlit and a lit star child");
            continue;
        }
        // Child 0 is the unlit star and child 1 the lit one. NextUI later turns child 1 on and
        // leaves child 0 as it is.
        parent->child(0)->setActive(true);
        parent->child(1)->setActive(false);
    }
    for (const auto* bubble : {&gameplayBubble, &transitionBubble}) {
        if (auto* view = viewOf(*bubble)) {
            view->hide();
        }
    }
}

engine::Animator* SCR_DemoCasting::directorAnimator() {
    engine::Animator* animator = animatorOf(director);
    if (animator == nullptr) {
        log("the director has no animator");
    }
    return animator;
}

engine::Task SCR_DemoCasting::IESetUpActors() {
    co_await engine::WaitSeconds{0.25f};
    if (auto* view = viewOf(transitionBubble)) {
        view->show();
        if (transitionBubbleText) {
            transitionBubbleText->setText(TranslatedText(engine(), "OPEN CAST!"));
        }
        // 1.25 seconds fits inside the 2 second wait below, so the bubble is told to hide before
        // the director gets "Ready".
        view->hideAfter(kBubbleSeconds);
    } else {
        log("the transition bubble has no view");
    }
    co_await engine::WaitSeconds{2.0f};

    if (auto* animator = directorAnimator()) {
        animator->setTrigger("Ready");
    }
    // Stopping here leaves currentActor, the actors and ready untouched. A missing camera, by
    // contrast, is only logged and the opening goes on.
    if (cameraPositions.empty() || !cameraPositions.back()) {
        log("no camera destination in cameraPositions; the opening stops");
        co_return;
    }
    if (engine::Camera* camera = engine::Camera::main(engine())) {
        startTask(kestroHelper::IETransition(&camera->object(), cameraPositions.back(), target,
                                             transitionTime));
    } else {
        log("no main camera to swing");
    }
    // The camera move runs beside this task. With a transitionTime of 2 seconds the actors are set
    // up after 1.2, without waiting for the full time.
    co_await engine::WaitSeconds{0.6f * transitionTime};

    currentActor = 0;
    // All actors go off before the first comes on, so running SetUpActors again also restarts from
    // a single visible actor.
    for (const auto& actor : actors) {
        if (actor) {
            actor->setActive(false);
        }
    }
    if (!actors.empty() && actors[0]) {
        actors[0]->setActive(true);
    }
    // Set last, once currentActor and the first actor are in place.
    ready = true;
}

void SCR_DemoCasting::NextActor() {
    const auto k = static_cast<std::size_t>(currentActor);
    // All checks come before the first change, so a refused turn leaves the scene as it was. The
    // sign test is needed because a negative currentActor makes k huge. An actor beyond turns()
    // needs a score value but no text or star.
    if (currentActor < 0 || k >= actors.size() || !actors[k] || k >= scoreValues.size() ||
        (k < turns() && (k >= texts.size() || !starParents[k]))) {
        log("no turn " + std::to_string(currentActor) +
            " in the actors, scoreValues, texts and starParents");
        return;
    }
    // This call and the next read currentActor, so both must come before it is raised below.
    NextUI();
    AnimateDirector();
    const engine::Ref<engine::SceneObject> actor = actors[k];
    if (engine::Animator* animator = animatorOf(actor)) {
        animator->setBool("Leave", true);
    } else {
        log("actor " + std::to_string(k) + " has no animator");
    }
    engine::Ref<engine::SceneObject> goal;
    // With three turns, actors 0 and 1 walk to exitDirection; actor 2 walks to entranceDirection
    // and brings up the score screen.
    if (k + 1 < turns()) {
        actor->setLocalScale({1.0f, 1.0f, 1.0f});
        goal = exitDirection;
    } else {
        goal = entranceDirection;
    }
    startTask(IEMoveActor(actor, goal, timeToExitActor));
    // Raised at once while the walk is still running; the task keeps its own references and does
    // not read the index.
    currentActor = static_cast<std::int32_t>(k + 1);
    if (k + 1 < turns()) {
        if (k + 1 < actors.size() && actors[k + 1]) {
            actors[k + 1]->setActive(true);
        }
    } else {
        invoke("ShowScoreScreen", kScoreScreenDelay);
    }
}

void SCR_DemoCasting::NextUI() {
    const auto k = static_cast<std::size_t>(currentActor);
    if (scoreSlider && k < scoreValues.size()) {
        scoreSlider->setValue(scoreValues[k]);
    }
    // An actor beyond the turns has moved the slider by now, but gets no star and no bubble.
    if (k >= turns() || k >= texts.size() || !starParents[k]) {
        return;
    }
    if (engine::SceneObject* lit = starParents[k]->requireChild(1, "SCR_DemoCasting")) {
        lit->setActive(true);
    }
    if (auto* view = viewOf(gameplayBubble)) {
        view->show();
    }
    if (gameplayBubbleText) {
        gameplayBubbleText->setText(texts[k]);
    }
    invoke("HideBubble", kBubbleSeconds);
}

void SCR_DemoCasting::AnimateDirector() {
    if (engine::Animator* animator = directorAnimator()) {
        // True just for the last entry: with three actors, when currentActor is 2. It is set
        // before the trigger, so the value is already there when "React" fires.
        animator->setBool("Success", static_cast<std::size_t>(currentActor) + 1 == actors.size());
        animator->setTrigger("React");
    }
}

void SCR_DemoCasting::HideBubble() {
    if (auto* view = viewOf(gameplayBubble)) {
        view->hide();
    }
}

void SCR_DemoCasting::ShowScoreScreen() {
    if (!scoreScreen) {
        log("no score screen");
        return;
    }
    scoreScreen->setActive(true);
    for (std::size_t i : {0u, 1u}) {
        engine::SceneObject* child = scoreScreen->child(i);
        // Each child is handled by itself, so one without a view does not keep the other from
        // showing.
        if (auto* view = child != nullptr ? child->getComponent<engine::UIView>() : nullptr) {
            view->show();
        } else {
            log("score screen child " + std::to_string(i) + " has no view");
        }
    }
}

// The references are taken by value because the task outlives the call that started it; the
// coroutine keeps its own copies across the waits.
engine::Task SCR_DemoCasting::IEMoveActor(engine::Ref<engine::SceneObject> _tra,
                                          engine::Ref<engine::SceneObject> _goal, float _time) {
    if (!_tra || !_goal) {
        log("a walk-off needs an actor and a goal");
        co_return;
    }
    // The start point is fixed while the goal's position is read again on each pass, so the actor
    // follows a goal that moves.
    const engine::Vec3 origin = _tra->position();
    float timer = 0.0f;
    // With a _time of zero or less the loop is skipped, which avoids the division by _time, and
    // the actor is just switched off.
    while (timer < _time) {
        timer += co_await engine::FrameDelta{};
        // Checked again after the wait, since either object may have gone while the task was
        // suspended.
        if (!_tra || !_goal) {
            co_return;
        }
        _tra->setPosition(engine::lerp(origin, _goal->position(), timer / _time));
        co_await engine::EndOfFrame{};
    }
    if (_tra) {
        _tra->setActive(false);
    }
}

}  // namespace casting
