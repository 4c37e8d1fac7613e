/*
 * Turns names from data into files under one resources folder and decodes PNG files there into
 * textures. A name first passes textual checks, then is resolved through symbolic links and
 * compared with the resolved root; loadTexture goes on with that resolved path. Each failure is
 * logged and comes back as an empty optional or a null pointer, so callers must test the result.
 * Nothing is cached here: each successful load reads the file again and returns a new texture.
 */
#include "engine/resources.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#if CASTING_WITH_PNG
#include <png.h>
#endif

#include "engine/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Compressed resources beyond this are surely not what a name was meant for.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{64} << 20;

// Names come from data and may hold anything; keep the log line readable.
std::string printable(std::string_view name) {
    std::string out;
    for (char ch : name) {
        // Plain char may be signed, which would make UTF-8 bytes negative and below 0x20; as
        // unsigned, the bytes C3 A9 pass unchanged.
        const auto c = static_cast<unsigned char>(ch);
        out.push_back(c < 0x20 || c == 0x7f ? '?' : ch);
    }
    return out;
}

void logProblem(std::string_view name, const fs::path& file, std::string_view why) {
    Log::write("Resources: \"" + printable(name) + "\" (" + file.string() +
               "): " + std::string(why));
}

bool isInside(const fs::path& root, const fs::path& full) {
    std::string prefix = root.native();
    // Ending the prefix in exactly one slash keeps root /data/res from matching /data/res2/a.png,
    // and lets a root of "/" work too.
    while (!prefix.empty() && prefix.back() == '/') {
        prefix.pop_back();
    }
    prefix.push_back('/');
    return full.native().starts_with(prefix) && full.native().size() > prefix.size();
}

}  // namespace

std::optional<fs::path> Resources::resolve(std::string_view relativeName) const {
    auto refuse = [&](std::string_view why) -> std::optional<fs::path> {
        Log::write("Resources: refused name \"" + printable(relativeName) +
                   "\": " + std::string(why));
        return std::nullopt;
    };
    if (relativeName.empty()) {
        return refuse("empty name");
    }
    // File APIs that take C strings stop at a NUL, so the file opened could differ from the name
    // checked.
    if (relativeName.find('\0') != std::string_view::npos) {
        return refuse("NUL character in the name");
    }
    if (relativeName.find('\\') != std::string_view::npos) {
        return refuse("backslash in the name; use '/'");
    }
    const fs::path relative{std::string(relativeName)};
    // Joining an absolute path with operator/ would discard the root.
    if (relative.has_root_path()) {
        return refuse("absolute name; names are relative to the resources folder");
    }
    // Compares whole components, so "a..b" is allowed while "a/../b" is refused.
    for (const fs::path& part : relative) {
        if (part == "..") {
            return refuse("\"..\" component in the name");
        }
    }
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::absolute(m_settings.root, ec), ec);
    if (ec) {
        return refuse("resources folder " + m_settings.root.string() + ": " + ec.message());
    }
    // Accepts a path whose last parts don't exist; loadTexture reports missing files itself.
    const fs::path full = fs::weakly_canonical(root / relative, ec);
    if (ec) {
        return refuse(ec.message());
    }
    // A symbolic link inside the root may still point out of it.
    if (!isInside(root, full)) {
        return refuse("leads outside the resources folder " + root.string());
    }
    return full;
}

std::shared_ptr<Texture> Resources::loadTexture(std::string_view relativeName) const {
    std::optional<fs::path> file = resolve(relativeName);
    if (!file) {
        return nullptr;
    }
    std::error_code ec;
    // The exact name wins: "cards/ace" tries "cards/ace.png" only when the former is missing. The
    // longer name goes through resolve again because it may be a link of its own.
    if (!fs::exists(*file, ec) && !file->has_extension()) {
        const std::string withExtension = std::string(relativeName) + ".png";
        if (std::optional<fs::path> png = resolve(withExtension); png && fs::exists(*png, ec)) {
            file = std::move(png);
        }
    }
    if (!fs::is_regular_file(*file, ec)) {
        logProblem(relativeName, *file,
                   fs::exists(*file, ec) ? "not a regular file" : "no such file");
        return nullptr;
    }
    const std::uintmax_t size = fs::file_size(*file, ec);
    // Checked before reading, so an oversized file never fills memory.
    if (ec || size > kMaxFileBytes) {
        logProblem(
            relativeName, *file,
            ec ? ec.message() : "file larger than " + std::to_string(kMaxFileBytes) + " bytes");
        return nullptr;
    }
    std::vector<char> bytes;
    {
        std::ifstream in(*file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            logProblem(relativeName, *file, "could not be read");
            return nullptr;
        }
    }

#if !CASTING_WITH_PNG
    // The web build has no libpng yet; the shipped data holds no image.
    logProblem(relativeName, *file, "this build cannot read PNG images");
    return nullptr;
#else
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Reads only the header, so the dimensions can be checked before pixel memory is allocated.
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        logProblem(relativeName, *file, std::string("not a readable PNG: ") + image.message);
        return nullptr;  // a failed read frees the image itself
    }
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Texture takes int dimensions. Widening before multiplying matters: 65536 x 65536 would wrap
    // to 0 in 32 bits.
    if (image.width == 0 || image.height == 0 || image.width > INT_MAX || image.height > INT_MAX ||
        std::size_t{image.width} * std::size_t{image.height} > m_settings.maxPixels) {
        logProblem(relativeName, *file,
                   "image of " + std::to_string(image.width) + " x " +
                       std::to_string(image.height) + " pixels is over the limit of " +
                       std::to_string(m_settings.maxPixels));
        // Needed on this path because png_image_finish_read, which otherwise releases the reader's
        // state, is not reached.
        png_image_free(&image);
        return nullptr;
    }
    // Asks libpng to convert whatever the file holds to 8-bit channels, matching the texture
    // format chosen below.
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    auto texture =
        std::make_shared<Texture>(static_cast<int>(image.width), static_cast<int>(image.height),
                                  alpha ? TextureFormat::RGBA32 : TextureFormat::RGB24);
    // A negative stride makes the reader store the bottom row first.
    const auto stride = static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    // The pointer stays at the buffer's start even with a negative stride. For a 5 x 2 RGB image
    // the stride is 15: the top row lands at byte 15, the bottom row at 0.
    if (png_image_finish_read(&image, nullptr, texture->pixels().data(), -stride, nullptr) == 0) {
        logProblem(relativeName, *file, std::string("corrupt PNG: ") + image.message);
        return nullptr;
    }
    // Keeps the name as requested, without any ".png" added during the lookup.
    texture->setName(std::string(relativeName));
    return texture;
#endif
}

}  // namespace engine
