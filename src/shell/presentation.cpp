/*
 * Looks up display texts and holds small scene components that show or hide things. The lookups
 * differ in what a missing entry gives: LocalizedText returns a visible marker, while the
 * Translated functions fall back to the key itself. The components expose their actions as named
 * operations, and those that depend on a reference or service check it before using it.
 */
#include "shell/presentation.h"

#include <array>
#include <charconv>

#include "engine/device.h"
#include "engine/engine.h"
#include "engine/localization.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "util/kestro_helper.h"

namespace casting {

namespace {

// The shortest text that reads back as the same float: 30 gives "30", 30.5 "30.5".
std::string formatSize(float size) {
    std::array<char, 32> buffer{};
    // The shortest form of any float fits well within 32 characters, so the error code needs no
    // check. No terminator is written, which is why the string is built from the end pointer.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), size);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string LocalizedText(engine::Engine& engine, std::string_view key) {
    if (const auto* localization = engine.findService<engine::Localization>()) {
        return localization->text(key);
    }
    // Static, so the error is logged once per run, whatever the key, and not on every lookup.
    static bool warned = false;
    if (!warned) {
        warned = true;
        engine::Log::configError("Language: no Localization service; every text reads as missing");
    }
    return engine::LocalizationTable::missingText(key, "");
}

std::string_view TranslatedView(engine::Engine& engine, std::string_view key) {
    if (const auto* localization = engine.findService<engine::Localization>()) {
        if (const engine::LocalizationTable* table = localization->table()) {
            if (const std::string* text = table->find(key, localization->language())) {
                return *text;
            }
        }
    }
    // Reached when the service, its table or the entry is absent.
    return key;
}

std::string TranslatedText(engine::Engine& engine, std::string_view key) {
    return std::string(TranslatedView(engine, key));
}

std::string TranslatedLines(engine::Engine& engine, std::string_view key) {
    // The replacement runs after the lookup, so a key that falls back to itself gets its breaks
    // too: "A#B" becomes "A<br>B".
    return replaceAll(TranslatedText(engine, key), "#", "<br>");
}

// ---- Link ----

void Link::registerOperations() {
    addOperation("OpenLink", &Link::OpenLink);
}

void Link::awake() {
    if (auto* label = object().getComponentInChildren<engine::RichText>(true)) {
        // The label takes the address as it stands at awake; a later change to link affects
        // OpenLink but not the shown text.
        label->setText(link);
    }
}

void Link::OpenLink() {
    auto* device = engine().findService<engine::Device>();
    if (device == nullptr) {
        engine::Log::write("Link: no Device service to open '" + link + "'");
        return;
    }
    device->openUrl(link);
}

// ---- FadeButton ----

void FadeButton::registerOperations() {
    addOperation("Select", &FadeButton::Select);
}

void FadeButton::Select(bool sel) {
    // The image is looked up on first use and kept. After a failed lookup the reference stays
    // empty, so the next call tries again.
    if (!myBtn) {
        myBtn = object().getComponent<engine::Image>();
    }
    if (!myBtn) {
        engine::Log::configError("FadeButton: no image on '" + object().name() + "'");
        return;
    }
    // The whole colour is replaced, so a tint set on the image elsewhere is lost.
    myBtn->color = engine::Color{1.0f, 1.0f, 1.0f, sel ? 0.5f : 1.0f};
}

// ---- FadeOff ----

void FadeOff::registerOperations() {
    addOperation("DeActivateOnAnim", &FadeOff::DeActivateOnAnim);
}

void FadeOff::DeActivateOnAnim() {
    object().setActive(false);
}

// ---- Language ----

void Language::start() {
    if (auto* label = object().getComponent<engine::Text>()) {
        label->text = LocalizedText(engine(), id);
    }
}

void Language::onEnable() {
    if (auto* label = object().getComponent<engine::RichText>()) {
        // With size 30 and sizeChange on, "A#B" becomes "A<br><size=30>B". The first line keeps
        // the label's own size, and the tag is never closed, so it holds for the text after it.
        const std::string lineBreak = sizeChange ? "<br><size=" + formatSize(size) + ">" : "<br>";
        label->setText(replaceAll(LocalizedText(engine(), id), "#", lineBreak));
    }
}

// ---- DecorativeItem ----

void DecorativeItem::registerOperations() {
    addOperation("NotPurchased", &DecorativeItem::NotPurchased);
    addOperation("SetPrice", &DecorativeItem::SetPrice);
    addOperation("Purchase", &DecorativeItem::Purchase);
}

void DecorativeItem::awake() {
    // Replaces whatever reference was set on the component before awake.
    sprite = object().getComponent<engine::SpriteRenderer>();
}

void DecorativeItem::start() {
    NotPurchased();
}

bool DecorativeItem::haveSprite() {
    if (!sprite) {
        engine::Log::configError("DecorativeItem: no sprite renderer on '" + object().name() + "'");
        return false;
    }
    return true;
}

void DecorativeItem::NotPurchased() {
    if (haveSprite()) {
        sprite->color = kestroHelper::SetAlpha(engine::Color{0.5f, 0.5f, 0.5f, 1.0f}, 0.0f);
    }
}

void DecorativeItem::Purchase() {
    // Set ahead of the sprite check, so the purchase counts even when there is nothing to draw.
    wasPurchased = true;
    if (haveSprite()) {
        sprite->color = engine::Color{1.0f, 1.0f, 1.0f, 1.0f};
    }
}

// ---- EdgyMoney ----

void EdgyMoney::registerOperations() {
    addOperation("MoneyOff", &EdgyMoney::MoneyOff);
}

void EdgyMoney::onEnable() {
    if (money) {
        money->setActive(true);
    } else {
        engine::Log::configError("EdgyMoney: no money object set on '" + object().name() + "'");
    }
}

void EdgyMoney::MoneyOff() {
    // Silent when empty, since onEnable already logs the missing object.
    if (money) {
        money->setActive(false);
    }
}

// ---- VisualAidText ----

void VisualAidText::registerOperations() {
    addOperation("SetText", [this](const engine::OperationArg& arg) {
        // The operation's argument can hold several types; anything but a string is logged and
        // leaves the label as it was.
        if (const auto* text = std::get_if<std::string>(&arg)) {
            SetText(*text);
        } else {
            engine::Log::write("VisualAidText: SetText needs a string argument");
        }
    });
}

void VisualAidText::SetText(std::string text) {
    if (!idText) {
        engine::Log::configError("VisualAidText: no label set on '" + object().name() + "'");
        return;
    }
    idText->setText(std::move(text));
}

}  // namespace casting
