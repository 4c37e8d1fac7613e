// Under node, with stand-in canvases that record their calls
// (canvas_stand_in.js): the Canvas painter turns painter calls into the
// Canvas 2D calls that draw the same, and the sampler of everything the
// game's painters draw runs through it without a fault.
#include <cstdio>
#include <string>
#include <vector>

#include <emscripten.h>

#include "draw/recording_painter.h"
#include "draw/sampler.h"
#include "engine/texture.h"
#include "web/canvas_painter.h"

namespace {

EM_JS(int, logSize, (), { return Module['castingCanvasLog'].length; });
EM_JS(void, clearLog, (), { Module['castingCanvasLog'].length = 0; });
// The recorded lines of canvas `id` joined by newlines, in a buffer of `size`.
EM_JS(void, linesOf, (int id, char* out, int size), {
    var prefix = id + ' ';
    var lines = Module['castingCanvasLog']
                    .filter(function(l) { return l.indexOf(prefix) == 0; })
                    .map(function(l) { return l.substring(prefix.length); });
    stringToUTF8(lines.join(String.fromCharCode(10)), out, size);
});
// How many recorded lines of any picture's canvas start with `name` (not
// the one the painter draws a pixel of each drawn canvas into, to settle it).
EM_JS(int, countCalls, (const char* name), {
    var n = UTF8ToString(name);
    return Module['castingCanvasLog']
        .filter(function(l) {
            var w = l.split(' ');
            return w[0] != 'settle' && (w[1] == n || w[1].indexOf(n + '=') == 0);
        })
        .length;
});
// How many canvases the painter settled (drew a pixel of elsewhere).
EM_JS(int, settledCanvases, (), {
    return Module['castingCanvasLog']
        .filter(function(l) { return l.indexOf('settle drawImage canvas') == 0; })
        .length;
});

int failures = 0;

void expect(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "canvas_check: %s\n", what.c_str());
        ++failures;
    }
}

std::string lines(int id) {
    std::vector<char> buf(1 << 20);
    linesOf(id, buf.data(), static_cast<int>(buf.size()));
    return buf.data();
}

// The differences from cairo that the painter makes up for, call by call.
void smallPicture() {
    web::CanvasQueue queue;
    std::unique_ptr<draw::Image> image = queue.maker().createImage(20, 10);
    draw::Painter& pen = image->painter();
    const int id = static_cast<web::CanvasImage&>(*image).canvasId();
    pen.setColor(1, 0, 0, 0.5);
    pen.moveTo(0, 0);
    pen.newSubPath();  // the arc starts on its own, no line to it
    pen.arc(10, 5, 2, 0, 1.5);
    pen.fill();  // and the path is gone after it
    draw::Gradient g = draw::Gradient::linear(0, 0, 10, 0);
    g.addStop(0, 0, 0, 1);
    g.addStop(1, 1, 1, 1, 0);
    pen.setGradient(g);
    pen.translate(2, 0);  // the fill keeps the gradient where it was set
    pen.rectangle(0, 0, 4, 4);
    pen.fill();
    pen.setOperator(draw::Operator::Clear);
    pen.lineTo(1, 1);  // without a current point: a move
    pen.lineTo(2, 2);
    pen.stroke();
    queue.flush();
    const std::string want =
        "fillStyle=rgba(255,0,0,0.5)\n"
        "strokeStyle=rgba(255,0,0,0.5)\n"
        "moveTo 0,0\n"
        "moveTo 12,5\n"
        "arc 10,5,2,0,1.5,false\n"
        "fill nonzero\n"
        "beginPath \n"
        "createLinearGradient 0,0,10,0\n"
        "fillStyle=linear\n"
        "strokeStyle=linear\n"
        "setTransform 1,0,0,1,2,0\n"
        "rect 0,0,4,4\n"
        "save \n"
        "setTransform 1,0,0,1,0,0\n"
        "fill nonzero\n"
        "restore \n"
        "beginPath \n"
        "globalCompositeOperation=destination-out\n"
        "moveTo 1,1\n"
        "lineTo 2,2\n"
        "fillStyle=#000\n"
        "strokeStyle=#000\n"
        "stroke \n"
        "fillStyle=linear\n"
        "strokeStyle=linear\n"
        "beginPath ";
    const std::string got = lines(id);
    expect(got == want, "the small picture's calls:\n" + got + "\n-- wanted --\n" + want);
}

// Each filter's smoothing on Canvas: Good is cairo's good filter, bilinear
// from mipmaps ("medium"), not the cubic "high", several times the cost.
void filters() {
    web::CanvasQueue queue;
    std::unique_ptr<draw::Image> target = queue.maker().createImage(8, 8);
    std::unique_ptr<draw::Image> source = queue.maker().createImage(2, 2);
    const int id = static_cast<web::CanvasImage&>(*target).canvasId();
    const struct {
        draw::Filter filter;
        const char* smoothing;
    } cases[] = {
        {draw::Filter::Nearest, "imageSmoothingEnabled=false\n"},
        {draw::Filter::Fast, "imageSmoothingEnabled=false\n"},
        {draw::Filter::Bilinear, "imageSmoothingEnabled=true\nimageSmoothingQuality=low\n"},
        {draw::Filter::Good, "imageSmoothingEnabled=true\nimageSmoothingQuality=medium\n"},
    };
    for (const auto& c : cases) {
        queue.flush();
        clearLog();
        target->painter().drawImage(*source, draw::Matrix::scaling(3, 3), {.filter = c.filter});
        queue.flush();
        const std::string got = lines(id);
        expect(got.find(c.smoothing) != std::string::npos,
               "filter " + std::to_string(static_cast<int>(c.filter)) + " drew with:\n" + got);
    }
}

// A picture painted ahead is drawn by the browser in the frame that painted
// it (a pixel of it drawn elsewhere), not in the one that first shows it;
// the screen, shown each frame, and an untouched canvas are left alone.
void settling() {
    web::CanvasQueue queue;
    std::unique_ptr<draw::Image> cache = queue.maker().createImage(4, 4);
    std::unique_ptr<draw::Image> screen = queue.maker().createImage(4, 4);
    std::unique_ptr<draw::Image> idle = queue.maker().createImage(4, 4);
    clearLog();
    auto paint = [](draw::Image& image) {
        image.painter().rectangle(0, 0, 2, 2);
        image.painter().fill();
    };
    paint(*cache);
    paint(*screen);
    queue.present(*screen);
    expect(settledCanvases() == 1, "after the first frame " + std::to_string(settledCanvases()) +
                                       " canvases were settled, not the cache alone");
    paint(*screen);
    queue.present(*screen);
    expect(settledCanvases() == 1, "a frame that painted no cache settled one");
    paint(*cache);
    queue.flush();
    expect(settledCanvases() == 2, "the cache painted again was not settled again");
}

// Every painter's calls, replayed on Canvas: each fill, stroke, text and
// image of the recording reaches a canvas.
void sampler() {
    clearLog();
    draw::RecordingPainter recorder;
    draw::paintSampler(recorder);
    std::size_t fills = 0, strokes = 0, texts = 0, images = 0, clips = 0;
    for (const draw::RecordingPainter::Call& c : recorder.calls()) {
        using Op = draw::RecordingPainter::Op;
        fills += c.op == Op::Fill || c.op == Op::FillPreserve || c.op == Op::Paint;
        strokes += c.op == Op::Stroke || c.op == Op::StrokePreserve;
        texts += c.op == Op::FillText;
        images += c.op == Op::DrawImage || c.op == Op::PopGroup;
        clips += c.op == Op::Clip || c.op == Op::ClipPreserve;
    }
    web::CanvasQueue queue;
    std::unique_ptr<draw::Image> page =
        queue.maker().createImage(draw::kSamplerWidth, draw::kSamplerHeight);
    recorder.replay(page->painter());
    queue.flush();
    expect(static_cast<std::size_t>(countCalls("fill")) == fills,
           "fills: " + std::to_string(countCalls("fill")) + " of " + std::to_string(fills));
    expect(static_cast<std::size_t>(countCalls("stroke")) == strokes,
           "strokes: " + std::to_string(countCalls("stroke")) + " of " + std::to_string(strokes));
    expect(static_cast<std::size_t>(countCalls("fillText")) == texts,
           "texts: " + std::to_string(countCalls("fillText")) + " of " + std::to_string(texts));
    expect(static_cast<std::size_t>(countCalls("drawImage")) == images,
           "images: " + std::to_string(countCalls("drawImage")) + " of " + std::to_string(images));
    expect(static_cast<std::size_t>(countCalls("clip")) == clips,
           "clips: " + std::to_string(countCalls("clip")) + " of " + std::to_string(clips));
    expect(countCalls("save") == countCalls("restore"), "saves and restores do not pair");
    expect(fills > 300 && texts > 5 && images > 50, "the sampler drew little");
}

EM_JS(int, readableCanvases, (), { return Module['castingCanvasReadable']; });

// Pixels go in and come out as they were, rows turned the texture's way; a
// canvas read back moves to one made for reading, with its pixels and its
// drawing state, and is read from there after.
void pixels() {
    web::CanvasQueue queue;
    std::unique_ptr<draw::Image> image = queue.maker().createImage(3, 2);
    engine::Texture in(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            in.setPixel(x, y, engine::Color{x / 2.0f, static_cast<float>(y), 0.5f, 1.0f});
        }
    }
    image->upload(in);
    engine::Texture out(3, 2);
    const int readable = readableCanvases();
    image->download(out);
    expect(out.pixels() == in.pixels(), "the pixels did not come back as they went in");
    expect(readableCanvases() == readable + 1,
           "the canvas read back did not move to one for reading");
    engine::Texture again(3, 2);
    image->download(again);
    expect(again.pixels() == in.pixels(), "the moved canvas lost its pixels");
    in.setPixel(1, 1, engine::Color{1.0f, 0.0f, 1.0f, 1.0f});
    image->upload(in);
    image->download(again);
    expect(again.pixels() == in.pixels(), "pixels put into the moved canvas did not come back");
    expect(readableCanvases() == readable + 1, "a canvas moved for reading moved again");
    clearLog();
    draw::Painter& pen = image->painter();
    pen.setColor(0, 0, 1, 1);
    pen.rectangle(0, 0, 1, 1);
    pen.fill();
    queue.flush();
    const std::string got = lines(static_cast<web::CanvasImage&>(*image).canvasId());
    expect(got.find("fill nonzero") != std::string::npos,
           "the moved canvas is not the one drawn into:\n" + got);
}

}  // namespace

int main() {
    smallPicture();
    filters();
    settling();
    sampler();
    pixels();
    if (failures == 0) {
        std::printf("canvas_check: ok\n");
    }
    return failures == 0 ? 0 : 1;
}
