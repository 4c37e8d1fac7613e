/*
 * Checks the generated app icon by sampling a few pixels at positions given as fractions of its
 * side, so the same checks serve a small and a larger size, and then by writing it out as a PNG.
 */
#include "platform/app_icon.h"

#include <cstdint>
#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Rgba {
    int r, g, b, a;
};

// Rows follow one another from the top, four bytes a pixel. With size 48, (0.75, 0.26) becomes x
// 36, y 12, so byte (12 * 48 + 36) * 4 = 2448. Fractions must stay below 1, since 1.0 would index
// past the row.
Rgba at(const std::vector<std::uint8_t>& pixels, int size, double fx, double fy) {
    const auto x = static_cast<std::size_t>(fx * size);
    const auto y = static_cast<std::size_t>(fy * size);
    const std::uint8_t* p = &pixels[(y * static_cast<std::size_t>(size) + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The icon is a rounded tile: see-through corners, an opaque body, the
// purple of the menus at its edge and the gold star at its top right.
TEST(AppIcon, IsARoundedPurpleTileWithAGoldStar) {
    for (int size : {48, 128}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> pixels = appIconPixels(size);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size * 4));
        EXPECT_EQ(at(pixels, size, 0.0, 0.0).a, 0);
        EXPECT_EQ(at(pixels, size, 0.99, 0.99).a, 0);
        const Rgba edge = at(pixels, size, 0.08, 0.5);
        EXPECT_EQ(edge.a, 255);
        EXPECT_GT(edge.b, edge.g) << "purple";
        EXPECT_GT(edge.r, edge.g) << "purple";
        const Rgba star = at(pixels, size, 0.75, 0.26);
        EXPECT_GT(star.r, 200);
        EXPECT_GT(star.g, 120);
        EXPECT_LT(star.b, 120) << "gold";
    }
}

TEST(AppIcon, WritesAPngAndSaysWhenItCannot) {
    // The process id keeps test runs at the same time from sharing a file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("casting-icon-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(writeAppIconPng(file.string(), 64));
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
    std::filesystem::remove(file);
    EXPECT_FALSE(writeAppIconPng("/nonexistent/folder/icon.png", 64));
}

}  // namespace
}  // namespace platform
