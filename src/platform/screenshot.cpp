/*
 * Copies an engine texture into a Cairo image and has Cairo encode that as a PNG, logging the
 * reason and returning false for an empty texture or a failed write.
 */
#include "platform/screenshot.h"

#include "engine/log.h"
#include "platform/cairo_painter.h"

namespace platform {

bool writePng(const engine::Texture& texture, const std::string& path) {
    // Checked first, so no Cairo image is made with a zero or negative size.
    if (texture.width() <= 0 || texture.height() <= 0) {
        engine::Log::write("writePng: '" + path + "': the texture is empty; nothing written");
        return false;
    }
    CairoImage image(texture.width(), texture.height(), false);
    image.upload(texture);
    const cairo_status_t status = cairo_surface_write_to_png(image.surface(), path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        engine::Log::write("writePng: cannot write '" + path +
                           "': " + cairo_status_to_string(status));
        return false;
    }
    return true;
}

}  // namespace platform
