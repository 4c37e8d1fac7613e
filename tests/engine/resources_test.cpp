/*
 * Exercises texture loading against real files on disk. A test gets its own directory tree under
 * the system temp path, fills it with PNGs or deliberately broken files, and asks a Resources
 * rooted in that tree for textures by name. Good loads are compared byte by byte with the pixels
 * that were written; failed ones must return null and leave a message in the fixture's LogCapture.
 * The tree has two halves, the root handed to Resources and a sibling next to it, so a name that
 * leads out of the root has a real image to reach.
 */
#include "engine/resources.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Writes `pixels` (top row first, as PNG stores them) with libpng's own writer.
void writePng(const fs::path& path, int width, int height, png_uint_32 format,
              const std::vector<std::uint8_t>& pixels) {
    fs::create_directories(path.parent_path());
    png_image image;
    // libpng's simplified API expects a zeroed struct with the version set before any call; the
    // error text streamed below also comes from this struct.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    // A row stride of 0 lets libpng work out tightly packed rows from width and format. A failed
    // ASSERT leaves only this helper, so the calling test carries on.
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0)
        << image.message;
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ResourcesTest : public ::testing::Test {
  protected:
    ResourcesTest() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id plus test name keeps parallel runs apart. Removing the directory first clears
        // what an earlier process with the same id may have left; outside() is not created here
        // but by the writePng call that needs it.
        m_dir = fs::temp_directory_path() /
                ("resources_test_" + std::to_string(getpid()) + "_" + test->name());
        fs::remove_all(m_dir);
        fs::create_directories(root());
    }
    ~ResourcesTest() override { fs::remove_all(m_dir); }

    fs::path root() const { return m_dir / "res"; }
    fs::path outside() const { return m_dir / "outside"; }

    LogCapture log;

  private:
    fs::path m_dir;
};

// A 2 x 3 picture, every pixel different; row 0 is the top row in the file.
std::vector<std::uint8_t> pattern(int channels) {
    std::vector<std::uint8_t> p;
    for (int i = 0; i < 6 * channels; ++i) {
        // The cast wraps modulo 256, for example i = 7 gives 290, stored as 34. Steps of 40 repeat
        // only after 32 values, so even the 24 bytes of the RGBA case are all different and a
        // swapped pixel or channel shows up.
        p.push_back(static_cast<std::uint8_t>(10 + 40 * i));
    }
    return p;
}

TEST_F(ResourcesTest, LoadsPixelsBottomRowFirst) {
    struct Case {
        const char* file;
        png_uint_32 pngFormat;
        int channels;
        TextureFormat expected;
    };
    const Case cases[] = {
        {"rgb.png", PNG_FORMAT_RGB, 3, TextureFormat::RGB24},
        {"rgba.png", PNG_FORMAT_RGBA, 4, TextureFormat::RGBA32},
        {"gray.png", PNG_FORMAT_GRAY, 1, TextureFormat::RGB24},
        {"gray_alpha.png", PNG_FORMAT_GA, 2, TextureFormat::RGBA32},
    };
    Resources resources(Resources::Settings{.root = root()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::uint8_t> source = pattern(c.channels);
        writePng(root() / "sub" / c.file, 2, 3, c.pngFormat, source);
        auto texture = resources.loadTexture(std::string("sub/") + c.file);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->name(), std::string("sub/") + c.file);
        EXPECT_EQ(texture->width(), 2);
        EXPECT_EQ(texture->height(), 3);
        EXPECT_EQ(texture->format(), c.expected);
        const int bpp = texture->bytesPerPixel();
        const bool gray = c.channels < 3;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 2; ++x) {
                // Texture row 0 is the last row of the file: for y = 0, x = 1 the source pixel is
                // (2 - 0) * 2 + 1 = 5, the bottom right one.
                const std::uint8_t* want = &source[((2 - y) * 2 + x) * c.channels];
                const std::uint8_t* got = &texture->pixels()[(y * 2 + x) * bpp];
                for (int k = 0; k < 3; ++k) {
                    // A gray source has one value per pixel, which must appear in all three colour
                    // channels.
                    EXPECT_EQ(got[k], want[gray ? 0 : k]) << x << "," << y << " channel " << k;
                }
                if (bpp == 4) {
                    // Alpha is the last source channel, index 1 for gray with alpha and 3 for
                    // RGBA.
                    EXPECT_EQ(got[3], want[c.channels - 1]) << x << "," << y << " alpha";
                }
            }
        }
    }
}

TEST_F(ResourcesTest, NameWithoutExtensionFindsThePng) {
    writePng(root() / "flags" / "GB.png", 1, 1, PNG_FORMAT_RGB, {1, 2, 3});
    Resources resources(Resources::Settings{.root = root()});
    auto texture = resources.loadTexture("flags/GB");
    ASSERT_NE(texture, nullptr);
    // Exactly three bytes: a one-pixel RGB row is not padded to a multiple of four.
    EXPECT_EQ(texture->pixels(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(resources.loadTexture("flags/FR"), nullptr);
    EXPECT_TRUE(log.contains("flags/FR"));
}

TEST_F(ResourcesTest, RefusesNamesThatCouldLeaveTheRoot) {
    // Every refused name would otherwise find a valid image.
    writePng(outside() / "x.png", 1, 1, PNG_FORMAT_RGB, {9, 9, 9});
    writePng(root() / "b.png", 1, 1, PNG_FORMAT_RGB, {9, 9, 9});
    // A name through this link has no ".." in it, so only resolving the path on disk reveals that
    // it ends outside the root.
    fs::create_directory_symlink(outside(), root() / "escape");
    Resources resources(Resources::Settings{.root = root()});

    // The explicit length of 10 keeps the embedded NUL in the string; a C file call would stop
    // there and open b.png.
    const std::string refused[] = {
        (outside() / "x.png").string(),
        "../outside/x.png",
        "a/../b.png",
        "escape/x.png",
        "sub\\..\\b.png",
        std::string("b.png\0.txt", 10),
        "",
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        log.clear();
        EXPECT_EQ(resources.loadTexture(name), nullptr);
        EXPECT_TRUE(log.contains("refused")) << (log.lines().empty() ? "" : log.lines()[0]);
    }
    // The same file loads under its plain name, so the refusals above were about the names.
    EXPECT_NE(resources.loadTexture("b.png"), nullptr);
}

TEST_F(ResourcesTest, BadFilesAreLoggedWithFileAndReason) {
    writePng(root() / "good.png", 3, 2, PNG_FORMAT_RGB, std::vector<std::uint8_t>(18, 7));
    const std::string good = readBytes(root() / "good.png");
    writeBytes(root() / "garbage.png", "this is not a picture");
    // The closing IEND chunk takes 12 bytes, so cutting 20 also damages what comes before it while
    // the header stays readable. That separates "corrupt" from "not a readable PNG".
    writeBytes(root() / "truncated.png", good.substr(0, good.size() - 20));
    fs::create_directory(root() / "folder.png");

    struct Case {
        const char* name;
        std::size_t maxPixels;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.png", 1 << 20, "no such file"},  {"garbage.png", 1 << 20, "not a readable PNG"},
        {"truncated.png", 1 << 20, "corrupt PNG"}, {"folder.png", 1 << 20, "not a regular file"},
        {"good.png", 5, "over the limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The limit is part of the settings, hence a new loader for each case. good.png has 3 * 2
        // = 6 pixels, one more than the 5 allowed in the last case.
        Resources resources(Resources::Settings{.root = root(), .maxPixels = c.maxPixels});
        EXPECT_EQ(resources.loadTexture(c.name), nullptr);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(c.name), std::string::npos) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(c.reason), std::string::npos) << log.lines()[0];
    }
    EXPECT_NE(Resources(Resources::Settings{.root = root()}).loadTexture("good.png"), nullptr);
}

}  // namespace
}  // namespace engine
