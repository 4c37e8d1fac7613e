#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/math.h"

namespace draw {

// The garments the crowd painter knows how to draw, by the names the
// wardrobe gives its garment objects.
enum class GarmentShape : std::uint8_t {
    None,
    // tops, worn over the skin
    Tee,
    Blouse,
    Shirt,
    Polo,
    Tank,
    BandTee,
    Sweater,
    Hoodie,
    DressShort,
    DressLong,
    // worn over the tops
    Jacket,
    Cardigan,
    Blazer,
    Bomber,
    LeatherJacket,
    StuddedVest,
    Coat,
    // bottoms and shoes
    Jeans,
    Chinos,
    RippedJeans,
    Skirt,
    Shorts,
    Sneakers,
    Heels,
    Boots,
    CombatBoots,
    // accessories and hats
    Necklace,
    Chain,
    SpikedCollar,
    ChainBelt,
    Bag,
    Watch,
    Glasses,
    Sunglasses,
    Beret,
    Sunhat,
    Cap,
    Beanie,
};

// Glasses and hats: drawn with the head, over the hair.
constexpr bool isHeadwear(GarmentShape s) {
    return s >= GarmentShape::Glasses;
}

// The shape of a garment object's name (case does not matter); None when the
// painter does not know it.
GarmentShape garmentShape(std::string_view name);

struct Garment {
    GarmentShape shape = GarmentShape::None;
    engine::Color color{1.0f, 1.0f, 1.0f, 1.0f};
    friend bool operator==(const Garment&, const Garment&) = default;
};

// What a character wears, as its shown garment renderers say; empty for a
// character without a wardrobe, which the painter dresses by gender.
struct Outfit {
    static constexpr std::size_t kMax = 12;
    std::array<Garment, kMax> items{};
    std::size_t count = 0;

    bool empty() const { return count == 0; }
    void add(Garment g) {
        if (count < kMax) {
            items[count++] = g;
        }
    }
    const Garment* find(GarmentShape shape) const {
        for (std::size_t i = 0; i < count; ++i) {
            if (items[i].shape == shape) {
                return &items[i];
            }
        }
        return nullptr;
    }
    friend bool operator==(const Outfit& a, const Outfit& b) {
        if (a.count != b.count) {
            return false;
        }
        for (std::size_t i = 0; i < a.count; ++i) {
            if (!(a.items[i] == b.items[i])) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace draw
