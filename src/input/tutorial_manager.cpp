/*
 * Keeps one prompt object that static calls can reach once its start has run. start records the
 * authored positions, publishes the instance and hides the object. After that, MoveText applies
 * the casting layout, RestoreLayout undoes it, and SetText and SetIdle drive the text line and the
 * animator flags. The static calls get the instance through published and do nothing when it gives
 * null.
 */
#include "input/tutorial_manager.h"

#include "engine/log.h"
#include "engine/scene_object.h"
#include "input/input_manager.h"
#include "shell/presentation.h"

namespace casting {

engine::Ref<TutorialManager> TutorialManager::instance;

namespace {

// Indexed like layoutElement, so it needs one entry for each of the kLayoutElements positions that
// MoveText walks through.
constexpr engine::Vec2 kCastingLayout[] = {
    {-5.0f, 1155.0f},
    {262.0f, 1327.8f},
    {-50.8258f, 1327.8f},
    {0.0f, 1327.8f},
};

// The operation name goes into the log only, to show which call found no tutorial.
TutorialManager* published(const char* operation) {
    TutorialManager* t = TutorialManager::instance.get();
    if (t == nullptr) {
        engine::Log::configError(
            std::string("TutorialManager::") + operation +
            ": no tutorial in the scene (it must be active when the scene starts)");
    }
    return t;
}

}  // namespace

engine::RectTransform* TutorialManager::layoutElement(int index) const {
    engine::SceneObject* o = nullptr;
    // Index 0 comes from the instruction reference, not from child 0. The other indices are child
    // positions, so reordering the children changes which elements move.
    if (index == 0) {
        if (engine::RichText* text = instruction.get()) {
            o = &text->object();
        }
    } else {
        o = object().requireChild(static_cast<std::size_t>(index), "TutorialManager");
    }
    return o != nullptr ? o->getComponent<engine::RectTransform>() : nullptr;
}

void TutorialManager::start() {
    anim = object().getComponent<engine::Animator>();
    instance = this;
    for (int i = 0; i < kLayoutElements; ++i) {
        if (engine::RectTransform* r = layoutElement(i)) {
            m_authoredLayout[i] = r->anchoredPosition;
            // Without this mark, RestoreLayout would send an element whose position was never read
            // to the zero position.
            m_layoutKnown[i] = true;
        }
    }
    // Nothing in this class activates the object again, so showing the prompt is up to the code
    // that uses it.
    object().setActive(false);
}

void TutorialManager::SetText(bool correct) {
    TutorialManager* t = published("SetText");
    if (t == nullptr) {
        return;
    }
    if (engine::RichText* text = t->instruction.get()) {
        // Called every frame while an actor acts: only a change is set, so a
        // steady frame copies no text.
        const std::string_view wanted =
            TranslatedView(t->engine(), correct ? "SWIPE RIGHT TO ACCEPT" : "SWIPE LEFT TO REJECT");
        if (text->text() != wanted) {
            text->setText(wanted);
        }
    }
    if (engine::Animator* a = t->anim.get()) {
        if (correct) {
            // The opposite flag is cleared before the wanted one is set, so both are not true at
            // once, even between the two calls.
            a->setBool("SwipeLeft", false);
            a->setBool("SwipeRight", true);
        } else {
            a->setBool("SwipeRight", false);
            a->setBool("SwipeLeft", true);
        }
    }
}

void TutorialManager::MoveText() {
    if (InputManager::isClipboard) {
        return;
    }
    TutorialManager* t = published("MoveText");
    if (t == nullptr) {
        return;
    }
    for (int i = 0; i < kLayoutElements; ++i) {
        if (engine::RectTransform* r = t->layoutElement(i)) {
            r->anchoredPosition = kCastingLayout[i];
        }
    }
}

void TutorialManager::SetIdle() {
    TutorialManager* t = published("SetIdle");
    if (t == nullptr) {
        return;
    }
    if (engine::Animator* a = t->anim.get()) {
        a->setBool("SwipeLeft", false);
        a->setBool("SwipeRight", false);
    }
}

void TutorialManager::RestoreLayout() {
    TutorialManager* t = published("RestoreLayout");
    if (t == nullptr) {
        return;
    }
    for (int i = 0; i < kLayoutElements; ++i) {
        if (!t->m_layoutKnown[i]) {
            continue;
        }
        if (engine::RectTransform* r = t->layoutElement(i)) {
            r->anchoredPosition = t->m_authoredLayout[i];
        }
    }
}

void TutorialManager::remapRefs(engine::RefRemapper& remap) {
    remap(instruction);
    remap(anim);
}

}  // namespace casting
