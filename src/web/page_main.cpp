// The game in a browser tab: the same session as the desktop window's, on the
// data the page preloads at /data, with the page's touch input, frames, Web
// Audio sound, progress in IndexedDB, fetch and new tabs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <emscripten/emscripten.h>
#include <nlohmann/json.hpp>

#include "draw/renderer.h"
#include "engine/http.h"
#include "engine/log.h"
#include "engine/render.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "gameplay/actor.h"
#include "gameplay/game_manager.h"
#include "gameplay/levels.h"
#include "input/input_manager.h"
#include "input/swipe_driver.h"
#include "menus/scr_ui_manager.h"
#include "platform/music_synth.h"
#include "runner/diagnostics.h"
#include "runner/game_runner.h"
#include "runner/transcript.h"
#include "web/browser_store.h"
#include "web/canvas_painter.h"
#include "web/js_bridge.h"
#include "web/web_audio.h"
#include "web/web_platform.h"

namespace {

using casting::app::GameSession;

// Where the last frame's time went, in milliseconds, for the page's tests:
// what a slow frame was spent on.
enum FramePart : int {
    kPartRender,   // drawing every camera: the painters' calls queued, text measured
    kPartPresent,  // the queued Canvas calls run, the screen shown
    kPartPublish,  // the state published for a watching test
    kPartCount,
};
double framePart[kPartCount] = {};

// The renderer, timed: the engine's render phase inside its step.
class TimedRenderer final : public engine::RenderBackend {
  public:
    explicit TimedRenderer(std::unique_ptr<draw::Renderer> renderer)
        : m_renderer(std::move(renderer)) {}
    void beginFrame() override {
        framePart[kPartRender] = 0.0;
        const double start = emscripten_get_now();
        m_renderer->beginFrame();
        framePart[kPartRender] += emscripten_get_now() - start;
    }
    void renderCamera(const engine::Camera& camera, engine::Texture* target,
                      std::span<const engine::DrawItem> items) override {
        const double start = emscripten_get_now();
        m_renderer->renderCamera(camera, target, items);
        framePart[kPartRender] += emscripten_get_now() - start;
    }
    void endFrame() override {
        const double start = emscripten_get_now();
        m_renderer->endFrame();
        framePart[kPartRender] += emscripten_get_now() - start;
    }
    bool drawsScreen() const override { return m_renderer->drawsScreen(); }
    const engine::Texture* screenPixels() const override { return m_renderer->screenPixels(); }
    // Painting hidden windows ahead happens in the update phase, before the
    // frame's drawing is timed, so it is the step's, not the drawing's.
    bool prepare(const engine::SceneObject& subtree) override {
        return m_renderer->prepare(subtree);
    }
    void prepareNext(const engine::SceneObject& row) override { m_renderer->prepareNext(row); }

  private:
    std::unique_ptr<draw::Renderer> m_renderer;
};

// Everything the page keeps for as long as it is open. main() returns at once
// and the browser calls the frames, so this lives on the heap, never freed.
struct Page {
    // Before the session, whose renderer draws through it, so it goes after.
    web::CanvasQueue canvases;
    draw::Renderer* renderer = nullptr;  // owned by the session's RenderSystem
    std::uint64_t shownVersion = 0;
    bool painted = false;
    casting::app::Transcript transcript{stdout};
    casting::app::TranscriptLog transcriptLog{transcript};
    casting::app::DiagnosticsSink problems{stderr};
    casting::app::StoreReport storeReport{&transcript, nullptr};
    web::BrowserStore* store = nullptr;  // owned by the session's Prefs
    std::unique_ptr<GameSession> session;
    std::unique_ptr<web::WebPlatform> platform;
    std::unique_ptr<casting::SwipeDriver> swipes;
    std::vector<engine::UiDrawItem> drawList;
    std::string published;
    // The page's tests ask over fetch through these, on the test's own
    // server (plain http, a small body cap), stepped with the frames.
    std::unique_ptr<engine::HttpService> probeHttp;
    std::vector<std::shared_ptr<const engine::HttpRequest>> probes;
};

// The buttons a tap would press, where they are on the page, and whether a
// swipe would be taken: what the page's tests steer by. Published only when
// it changes, and only in a page opened with "?watch": it looks at every
// button each frame.
void publishState(Page& page) {
    engine::Engine& e = page.session->engine();
    engine::collectUiDrawList(e, page.drawList);
    nlohmann::json buttons = nlohmann::json::array();
    const engine::Button* last = nullptr;
    for (const engine::UiDrawItem& item : page.drawList) {
        const engine::Button* b = item.graphic->object().getComponent<engine::Button>();
        if (b == nullptr || b == last || item.alpha <= 0.0f || !engine::uiReachable(e, *b)) {
            continue;
        }
        last = b;
        const engine::Rect r = item.screenRect;
        const engine::Vec2 centre = page.platform->screenToPage(r.center());
        buttons.push_back({{"name", b->object().name()}, {"x", centre.x}, {"y", centre.y}});
    }
    const casting::GameManager* game = casting::GameManager::instance.get();
    // What a tutorial level's prompt tells the player to swipe, the only
    // swipe such a level takes: "right", "left", or empty outside tutorials.
    std::string tutorialSwipe;
    const casting::Level* level = game != nullptr ? game->currentLevel() : nullptr;
    if (level != nullptr && level->isTutorial) {
        const auto current = static_cast<std::size_t>(casting::GameManager::currentActor);
        bool right = false;
        if (casting::InputManager::isClipboard) {
            right = current < game->actors.size() && game->actors[current] &&
                    game->actors[current]->meetsClipboard();
        } else {
            right = casting::GameManager::currentActor == game->correctActorIndex;
        }
        tutorialSwipe = right ? "right" : "left";
    }
    const engine::Button* focused = page.platform->focusedButton();
    const nlohmann::json state{
        {"booted", page.session->booted()},
        {"buttons", std::move(buttons)},
        {"swipeReady", page.swipes->readyForSwipe(e)},
        {"clipboard", casting::InputManager::isClipboard},
        {"tutorialSwipe", tutorialSwipe},
        {"levelDecided", game != nullptr && game->levelDecided()},
        {"storing", page.store->inFlight()},
        {"painted", page.painted},
        {"audio", web::takeJsString(casting_audio_state())},
        {"focus", focused != nullptr ? focused->object().name() : std::string()},
    };
    std::string text = state.dump();
    if (text != page.published) {
        page.published = std::move(text);
        casting_publish_state(page.published.c_str());
    }
}

// Shows a new screen, and runs what was drawn into other canvases (the
// photographs) even when the screen stayed the same.
void present(Page& page) {
    draw::Image* screen = page.renderer->screen();
    if (screen != nullptr && page.renderer->screenVersion() != page.shownVersion) {
        page.shownVersion = page.renderer->screenVersion();
        page.canvases.present(*screen);
        page.painted = true;
    } else {
        page.canvases.flush();
    }
}

// The game's saved values as it reads them, for the page's tests.
extern "C" EMSCRIPTEN_KEEPALIVE char* casting_progress();

Page* thePage = nullptr;

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE char* casting_progress() {
    nlohmann::json values = nlohmann::json::object();
    if (thePage != nullptr) {
        for (const std::string& key : thePage->store->keys()) {
            const auto value = thePage->store->value(key);
            std::visit([&](const auto& v) { values[key] = v; }, *value);
        }
    }
    const std::string text = values.dump();
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// The game's unscaled clock, for the page's tests: it stands still while the
// page is hidden.
extern "C" EMSCRIPTEN_KEEPALIVE double casting_game_time() {
    return thePage != nullptr ? thePage->session->engine().clock().unscaledTime() : 0.0;
}

// For the page's tests: a GET through the page's HTTP transport, answered by
// casting_fetch_result(n) (n counts from 0) once done.
extern "C" EMSCRIPTEN_KEEPALIVE int casting_fetch(const char* url) {
    Page& page = *thePage;
    if (!page.probeHttp) {
        page.probeHttp = std::make_unique<engine::HttpService>(
            engine::HttpService::Settings{.allowHttp = true, .maxBodyBytes = 4096});
    }
    page.probes.push_back(page.probeHttp->get(url));
    return static_cast<int>(page.probes.size()) - 1;
}

// "" while the request runs, else {"status", "error", "body"} as JSON.
extern "C" EMSCRIPTEN_KEEPALIVE char* casting_fetch_result(int n) {
    std::string text;
    if (thePage != nullptr && n >= 0 && static_cast<std::size_t>(n) < thePage->probes.size()) {
        const engine::HttpRequest& r = *thePage->probes[static_cast<std::size_t>(n)];
        if (r.done()) {
            text = nlohmann::json{{"status", r.status()}, {"error", r.error()}, {"body", r.body()}}
                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// The last frame's work in milliseconds, for the page's tests: what the
// frame costs, whatever the display's rate.
extern "C" EMSCRIPTEN_KEEPALIVE double casting_frame_work_ms() {
    return thePage != nullptr && thePage->platform ? thePage->platform->lastFrameMs() : 0.0;
}

// One part of the last frame's work (FramePart), in milliseconds.
extern "C" EMSCRIPTEN_KEEPALIVE double casting_frame_part_ms(int part) {
    return part >= 0 && part < kPartCount ? framePart[part] : 0.0;
}

int main() {
    auto* page = new Page;
    thePage = page;
    const casting::app::AssetsLoad load = casting::app::loadGameAssets("/data");
    if (!load) {
        std::fprintf(stderr, "casting: %s\n", load.error.c_str());
        return 2;
    }
    auto assets = std::make_shared<casting::app::GameAssets>(*load.value);
    // The music is made before the first frame: the page has no thread to
    // make it on, and it takes a fraction of a second.
    assets->music = platform::MusicSynth::musicLoop();
    assets->sounds = {{"accept", platform::MusicSynth::accept()},
                      {"reject", platform::MusicSynth::reject()},
                      {"hire", platform::MusicSynth::hire()},
                      {"wrong_hire", platform::MusicSynth::wrongHire()},
                      {"star", platform::MusicSynth::star()},
                      {"button", platform::MusicSynth::button()}};

    GameSession::Settings settings;
    settings.seed = casting::app::chooseSeed({});
    settings.transcript = &page->transcript;
    settings.assets = std::move(assets);
    settings.audio = std::make_unique<web::WebAudioBackend>();
    auto store = std::make_unique<web::BrowserStore>(&page->storeReport);
    page->store = store.get();
    settings.store = std::move(store);
    settings.openUrl = [](const std::string& url) { return casting_open_tab(url.c_str()) != 0; };
    page->session = std::make_unique<GameSession>(std::move(settings));
    engine::Engine& e = page->session->engine();
    // The game drawn by the desktop's drawing code on Canvas 2D.
    auto renderer = std::make_unique<draw::Renderer>(e, page->canvases.maker());
    page->renderer = renderer.get();
    e.findService<engine::RenderSystem>()->setBackend(
        std::make_unique<TimedRenderer>(std::move(renderer)));
    // The country lookup asks its web services over fetch.
    e.addService<engine::HttpService>();
    page->swipes = std::make_unique<casting::SwipeDriver>(e);

    web::WebPlatform::Hooks hooks;
    hooks.beforeStep = [page] {
        page->store->poll();
        if (page->probeHttp) {
            page->probeHttp->onInput();
        }
    };
    const bool watched = casting_watched() != 0;
    hooks.afterStep = [page, watched] {
        const double start = emscripten_get_now();
        present(*page);
        const double presented = emscripten_get_now();
        framePart[kPartPresent] = presented - start;
        if (watched) {
            publishState(*page);
        }
        framePart[kPartPublish] = emscripten_get_now() - presented;
    };
    hooks.focus = [page](engine::Graphic* graphic) { page->renderer->setFocus(graphic); };
    hooks.back = [] {
        if (casting::SCR_UIManager* ui = casting::SCR_UIManager::instance.get()) {
            ui->ShowMainMenuView();
        }
    };
    page->platform = std::make_unique<web::WebPlatform>(e, web::PageSettings{}, std::move(hooks));
    page->platform->start();
    page->session->loadSplash();
    return 0;
}
