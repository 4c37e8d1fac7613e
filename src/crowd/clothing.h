#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/ref.h"
#include "engine/render.h"

namespace casting {

// One worn garment of a door guest.
struct Clothing {
    enum class ClothType : std::int32_t {
        none = -1,
        hat = 0,
        accesory = 1,
        shirt = 2,
        pantsNoShort = 3,
        blazer = 4,
        dress = 5,
        shoes = 6,
        neckAccesory = 7,
        pantsandshorts = 8,
        onlyshorts = 9,
        glasses = 10,
        jewelry = 11,
    };

    std::int32_t id = 0;
    ClothType clothType = ClothType::none;
    engine::Ref<engine::Renderer> mesh;
    engine::Color color{};
    bool both = false;

    Clothing() = default;
    Clothing(std::int32_t id_, ClothType clothType_, engine::Ref<engine::Renderer> mesh_,
             engine::Color color_, bool both_)
        : id(id_), clothType(clothType_), mesh(std::move(mesh_)), color(color_), both(both_) {}
};

// A dress-code rule of the door game: editor data that no operation reads.
struct ClothesGameRules {
    bool active = true;
    std::string ruleName;
    std::int32_t wrongCount = 0;
    // If true, only these colours count as correct; if false, every colour
    // except these.
    bool onlyThese = true;
    // Clothing palette indices (white = 1).
    std::vector<std::int32_t> colors;
    Clothing::ClothType clothType = Clothing::ClothType::hat;
    // Above -1: the index of another rule about the same item of clothing.
    std::int32_t otherRule = -1;
};

}  // namespace casting
