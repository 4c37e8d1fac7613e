// The sampler drawn by the browser's canvas: open sampler.html (beside the
// built script) to compare it with the desktop's picture of it.
#include <memory>

#include "draw/sampler.h"
#include "web/canvas_painter.h"

int main() {
    web::CanvasQueue queue;
    draw::Painter& maker = queue.maker();
    std::unique_ptr<draw::Image> page =
        maker.createImage(draw::kSamplerWidth, draw::kSamplerHeight);
    draw::paintSampler(page->painter());
    queue.present(*page);
    return 0;
}
