#include "menus/store_notice.h"

#include "engine/engine.h"
#include "engine/prefs.h"
#include "engine/store.h"

namespace casting {

void StoreNotice::start() {
    if (engine::SceneObject* p = panel.get()) {
        p->setActive(false);
    }
}

// Polled rather than told, so that troubles met before the scene existed (at
// the store's open) are shown as soon as the banner is up.
void StoreNotice::update() {
    const auto& troubles = engine::Prefs::of(engine()).troubles();
    if (troubles.size() > m_told) {
        const engine::StoreTrouble& latest = troubles.back();
        m_told = troubles.size();
        if (engine::RichText* t = text.get()) {
            t->setText(latest.kind == engine::StoreTrouble::Kind::MovedAside ? movedAsideText
                                                                             : notSavedText);
        }
        m_left = showSeconds;
        if (engine::SceneObject* p = panel.get()) {
            p->setActive(true);
        }
        return;
    }
    if (m_left > 0.0f) {
        m_left -= engine().clock().unscaledDeltaTime();
        if (m_left <= 0.0f) {
            if (engine::SceneObject* p = panel.get()) {
                p->setActive(false);
            }
        }
    }
}

}  // namespace casting
