/*
 * Fills the results widgets from plain numbers and flags. SetAll hands each row its value, the row
 * passes met or not met on to its star and icon, and the sum then goes on the badge and the extra
 * button. Show opens the panel at once and leaves extraUI to a timed task. SetAll logs a missing
 * part and goes on, so the rest of the panel is still filled.
 */
#include "menus/results_widgets.h"

#include <string>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "shell/presentation.h"
#include "util/kestro_helper.h"

namespace casting {

namespace {

// The rich-text label on child `index` of `owner`'s object, or nullptr (logged).
engine::RichText* labelOnChild(const engine::Component* owner, std::size_t index, const char* who) {
    // An unset owner, a missing child and a child without a label all end in the same null label,
    // so the one check below reports all three cases.
    engine::SceneObject* child =
        owner != nullptr ? owner->object().requireChild(index, "ScoreResultsWindow") : nullptr;
    auto* label = child != nullptr ? child->getComponent<engine::RichText>() : nullptr;
    if (label == nullptr) {
        engine::Log::configError(std::string("ScoreResultsWindow: ") + who +
                                 " has no rich-text label on child " + std::to_string(index));
    }
    return label;
}

}  // namespace

// ---- SimpleStar ----

void SimpleStar::registerOperations() {
    addOperation("Set", &SimpleStar::Set);
}

void SimpleStar::awake() {
    // Set uses this reference and does not look the image up again, so awake has to run before the
    // first Set.
    star = object().getComponent<engine::Image>();
}

void SimpleStar::Set(bool isOn) {
    if (!star) {
        engine::Log::configError("SimpleStar: no image on '" + object().name() + "'");
        return;
    }
    star->sprite = isOn ? starOn : starGray;
}

// ---- ScoreResults ----

void ScoreResults::registerOperations() {
    addOperation("Set", &ScoreResults::Set);
}

void ScoreResults::remapRefs(engine::RefRemapper& remap) {
    remap(status);
    remap(stars);
}

void ScoreResults::Set(int s) {
    // The row shows no amount: 1 and 3 look the same, and a negative value counts as met too.
    const bool met = s != 0;
    // The size is tested first because an empty list has no element 0 to read.
    if (!stars.empty() && stars[0]) {
        stars[0]->Set(met);
    } else {
        engine::Log::configError("ScoreResults: '" + object().name() + "' has no star 0");
    }
    if (status) {
        status->sprite = met ? checkmark : empty;
    } else {
        engine::Log::configError("ScoreResults: '" + object().name() + "' has no status image");
    }
}

// ---- ScoreResultsWindow ----

void ScoreResultsWindow::registerOperations() {
    addOperation("Show", &ScoreResultsWindow::Show);
    addOperation("Hide", &ScoreResultsWindow::Hide);
}

void ScoreResultsWindow::remapRefs(engine::RefRemapper& remap) {
    remap(noWrongGuests);
    remap(useBeard);
    remap(useGlasses);
    remap(btnExtra);
    remap(imgStar);
    remap(extraUI);
}

void ScoreResultsWindow::SetAll(int stars, int _bonusStars, bool unlockedBeard,
                                bool unlockedGlasses) {
    // The table points at the member references instead of copying them, and lets the three rows
    // share one null check.
    const std::pair<engine::Ref<ScoreResults>*, int> rows[] = {
        {&noWrongGuests, _bonusStars},
        {&useBeard, unlockedBeard ? 1 : 0},
        {&useGlasses, unlockedGlasses ? 1 : 0},
    };
    for (const auto& [row, value] : rows) {
        if (*row) {
            (*row)->Set(value);
        } else {
            engine::Log::configError("ScoreResultsWindow: a result row is not set");
        }
    }
    // With stars 3, _bonusStars 1, a beard and no glasses, bonusStars becomes 2 and the badge
    // reads "+5". The field is assigned afresh, so calling SetAll again does not add up. The full
    // _bonusStars counts here, although its row shows only whether it is zero.
    bonusStars = _bonusStars + (unlockedBeard ? 1 : 0) + (unlockedGlasses ? 1 : 0);
    const std::string total = "+" + std::to_string(stars + bonusStars);
    if (auto* badge = labelOnChild(imgStar.get(), 0, "imgStar")) {
        badge->setText(total);
    }
    if (auto* extra = labelOnChild(btnExtra.get(), 1, "btnExtra")) {
        std::string text = LocalizedText(engine(), "GET STAR");
        // In the localized text, "#" marks a line break and "*" the place of the total. With a
        // total of "+5", "GET#*" becomes "GET<br>+5".
        text = replaceAll(std::move(text), "#", "<br>");
        extra->setText(replaceAll(std::move(text), "*", total));
    }
}

void ScoreResultsWindow::setExtra(bool active) {
    for (const auto& o : extraUI) {
        if (o) {
            o->setActive(active);
        }
    }
}

void ScoreResultsWindow::Show() {
    object().setActive(true);
    // Hidden on every Show, so a panel that is opened again also starts without the extra
    // elements.
    setExtra(false);
    if (btnExtra) {
        btnExtra->object().setActive(true);
    }
    if (imgStar) {
        imgStar->object().setActive(true);
    }
    startTask(revealExtra());
}

engine::Task ScoreResultsWindow::revealExtra() {
    // Only this task waits; Show has already returned with the panel, button and badge switched
    // on.
    co_await engine::WaitSeconds{secondsUntilNext};
    setExtra(true);
}

void ScoreResultsWindow::Hide() {
    object().setActive(false);
}

// ---- Earnings ----

void Earnings::registerOperations() {
    addOperation("Set", &Earnings::Set);
    addOperation("Show", &Earnings::Show);
    addOperation("Hide", &Earnings::Hide);
}

void Earnings::remapRefs(engine::RefRemapper& remap) {
    remap(status);
    remap(txtEarning);
}

void Earnings::Set(int score) {
    // Zero is not a loss: it gets the positive colour and the tick.
    const bool loss = score < 0;
    if (txtEarning) {
        txtEarning->setText(kestroHelper::NumberAsMoney(score));
        txtEarning->color = loss ? colorNegative : colorPositive;
    } else {
        engine::Log::configError("Earnings: '" + object().name() + "' has no amount label");
    }
    if (status) {
        status->sprite = loss ? cross : checkmark;
    } else {
        engine::Log::configError("Earnings: '" + object().name() + "' has no status image");
    }
}

void Earnings::Show() {
    object().setActive(true);
}

void Earnings::Hide() {
    object().setActive(false);
}

}  // namespace casting
