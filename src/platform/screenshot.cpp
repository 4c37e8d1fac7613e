#include "platform/screenshot.h"

#include <memory>

#include "engine/log.h"
#include "platform/cairo_util.h"

namespace platform {

bool writePng(const engine::Texture& texture, const std::string& path) {
    if (texture.width() <= 0 || texture.height() <= 0) {
        engine::Log::write("writePng: '" + path + "': the texture is empty; nothing written");
        return false;
    }
    std::unique_ptr<cairo_surface_t, detail::SurfaceDeleter> s(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, texture.width(), texture.height()));
    detail::textureToSurface(texture, s.get());
    const cairo_status_t status = cairo_surface_write_to_png(s.get(), path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        engine::Log::write("writePng: cannot write '" + path +
                           "': " + cairo_status_to_string(status));
        return false;
    }
    return true;
}

}  // namespace platform
