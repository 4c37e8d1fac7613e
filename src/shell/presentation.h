#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/component.h"
#include "engine/render.h"
#include "engine/ui.h"

namespace casting {

// The text for `key` in the current language, or the key followed by
// "[<language>] No Text defined" when it has none. Without a Localization
// service every key reads as missing (and the first such lookup is logged).
std::string LocalizedText(engine::Engine& engine, std::string_view key);

// The text for `key` in the current language, or the key itself where the
// table has none: the game's own lines use their English text as the key, so
// a scene without a table still reads them.
std::string TranslatedText(engine::Engine& engine, std::string_view key);
// The same text without a copy: it lives in the localisation table, or is
// `key` itself, so it is valid as long as both are.
std::string_view TranslatedView(engine::Engine& engine, std::string_view key);
// TranslatedText with each "#" as a rich-text line break.
std::string TranslatedLines(engine::Engine& engine, std::string_view key);

// A label that shows a web address and opens it when pressed.
class Link : public engine::Component {
  public:
    std::string link;

    // Only absolute http and https addresses reach the browser.
    void OpenLink();

    void awake() override;

  protected:
    void registerOperations() override;
};

// A button image that dims to half alpha while selected.
class FadeButton : public engine::Component {
  public:
    void Select(bool sel);

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override { remap(myBtn); }

  private:
    engine::Ref<engine::Image> myBtn;
};

// Switches its own object off from an animation event.
class FadeOff : public engine::Component {
  public:
    void DeActivateOnAnim();

  protected:
    void registerOperations() override;
};

// Fills the label on its object from the localisation table. "#" in a text
// marks a line break.
class Language : public engine::Component {
  public:
    std::string id;
    float size = 30.0f;
    bool sizeChange = true;

    // A plain text once, at start.
    void start() override;
    // A rich-text label every time, so a language change shows at the next enable.
    void onEnable() override;
};

// A decoration bought with in-game money: invisible until purchased.
class DecorativeItem : public engine::Component {
  public:
    engine::Ref<engine::SpriteRenderer> sprite;

    void NotPurchased();
    void SetPrice(int p) { price = p; }
    int GetPrice() const { return price; }
    void Purchase();
    bool WasPurchased() const { return wasPurchased; }

    void awake() override;
    void start() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override { remap(sprite); }

  private:
    bool haveSprite();

    std::int32_t price = 0;
    bool wasPurchased = false;
};

// Shows a money pop-up while its object is enabled.
class EdgyMoney : public engine::Component {
  public:
    engine::Ref<engine::SceneObject> money;

    void onEnable() override;
    void MoneyOff();

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override { remap(money); }
};

// Holds a visual aid's picture.
class VisualAidItem : public engine::Component {
  public:
    engine::Ref<engine::Image> img;

  protected:
    void remapRefs(engine::RefRemapper& remap) override { remap(img); }
};

// Holds a visual aid's 3D label.
class VisualAidText : public engine::Component {
  public:
    engine::Ref<engine::WorldText> idText;

    void SetText(std::string text);

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override { remap(idText); }
};

}  // namespace casting
