/*
 * Has the render system prepare objects a little each frame. A cursor walks through the subtrees
 * and stays put when a frame's share is spent, so the next update resumes there. The rows are
 * served before them each time; the objects that are switched off wait until the walk is complete.
 */
#include "components/prepare_ahead.h"

#include "engine/engine.h"
#include "engine/render.h"

namespace casting::app {

void PrepareAhead::update() {
    if (const auto* screen = engine().findService<engine::Screen>()) {
        if (screen->width != m_width || screen->height != m_height) {
            m_width = screen->width;
            m_height = screen->height;
            // A changed screen size starts the walk again from the first subtree.
            m_next = 0;
        }
    }
    auto* render = engine().findService<engine::RenderSystem>();
    if (render == nullptr) {
        m_next = subtrees.size();
        return;
    }
    for (const engine::Ref<engine::SceneObject>& row : rows) {
        if (row) {
            render->prepareNext(*row);
        }
    }
    while (m_next < subtrees.size()) {
        const engine::SceneObject* root = subtrees[m_next].get();
        // An empty reference is passed over, so it cannot hold up the walk.
        if (root != nullptr && !render->prepare(*root)) {
            return;  // this frame's share is spent
        }
        ++m_next;
    }
    for (const engine::Ref<engine::SceneObject>& o : whileOff) {
        if (o && !o->activeSelf()) {
            render->prepare(*o);
        }
    }
}

// Every list of references has to be remapped here, a newly added one too.
void PrepareAhead::remapRefs(engine::RefRemapper& remap) {
    for (engine::Ref<engine::SceneObject>& o : subtrees) {
        remap(o);
    }
    for (engine::Ref<engine::SceneObject>& o : rows) {
        remap(o);
    }
    for (engine::Ref<engine::SceneObject>& o : whileOff) {
        remap(o);
    }
}

}  // namespace casting::app
