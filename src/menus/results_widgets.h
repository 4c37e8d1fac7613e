#pragma once

#include <cstdint>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/task.h"
#include "engine/texture.h"
#include "engine/ui.h"

namespace casting {

// One star icon, lit or grey. Needs a UI image on the same object.
class SimpleStar : public engine::Component {
  public:
    engine::Sprite starOn;
    engine::Sprite starGray;

    void Set(bool isOn);

    void awake() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override { remap(star); }

  private:
    engine::Ref<engine::Image> star;
};

// One result row: a status icon and a star.
class ScoreResults : public engine::Component {
  public:
    engine::Sprite checkmark;
    engine::Sprite empty;
    engine::Ref<engine::Image> status;
    // Only element 0 is used.
    std::vector<engine::Ref<SimpleStar>> stars;

    // Met (a tick and a lit star) for any s other than 0.
    void Set(int s);

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;
};

// A results panel with three bonus rows, a total-stars badge and an
// extra-star button; extraUI appears secondsUntilNext after Show().
class ScoreResultsWindow : public engine::Component {
  public:
    engine::Ref<ScoreResults> noWrongGuests;
    engine::Ref<ScoreResults> useBeard;
    engine::Ref<ScoreResults> useGlasses;
    // Its second child carries a rich-text label.
    engine::Ref<engine::Button> btnExtra;
    // Its first child carries a rich-text label.
    engine::Ref<engine::Image> imgStar;
    std::vector<engine::Ref<engine::SceneObject>> extraUI;
    float secondsUntilNext = 2.0f;
    std::int32_t bonusStars = 0;

    void SetAll(int stars, int _bonusStars, bool unlockedBeard, bool unlockedGlasses);
    void Show();
    void Hide();

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    engine::Task revealExtra();
    void setExtra(bool active);
};

// A signed money amount with a tick or a cross, coloured by its sign.
class Earnings : public engine::Component {
  public:
    engine::Sprite checkmark;
    engine::Sprite cross;
    engine::Color colorPositive{0.0f, 1.0f, 0.0f, 1.0f};
    engine::Color colorNegative{1.0f, 0.0f, 0.0f, 1.0f};
    engine::Ref<engine::Image> status;
    engine::Ref<engine::RichText> txtEarning;

    void Set(int score);
    void Show();
    void Hide();

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;
};

}  // namespace casting
