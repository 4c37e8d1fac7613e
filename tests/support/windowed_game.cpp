/*
 * Starts a windowed game from a test's command line and plays it through pushed SDL events. A
 * mouse gesture turns canvas points into window points, pushes an event and calls frames(), which
 * polls events before stepping the engine, so an event takes effect only once a frame follows it.
 * Waiting runs through frames() too. Objects are named by path, and their rectangles give the
 * points to click.
 */
#include "support/windowed_game.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

#include "cli/options.h"
#include "engine/scene.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "menus/scr_ui_manager.h"
#include "runner/game_runner.h"

namespace casting::test {

namespace fs = std::filesystem;

namespace {

app::Options parse(std::vector<std::string> args, const fs::path& folder, bool defaultSave) {
    // Compares whole arguments, so "--seed" counts as given only when it stands as an argument of
    // its own.
    const auto has = [&](const std::string& flag) {
        return std::find(args.begin(), args.end(), flag) != args.end();
    };
    if (!has("--save") && !defaultSave) {
        args.insert(args.end(), {"--save", (folder / "progress.db").string()});
    }
    if (!has("--seed")) {
        args.insert(args.end(), {"--seed", "5"});
    }
    args.insert(args.begin(), "play");
    const auto parsed = app::parseOptions(args);
    if (!parsed) {
        throw std::runtime_error("WindowedGame: " + parsed.error);
    }
    return parsed.options;
}

}  // namespace

WindowedGame::WindowedGame(std::vector<std::string> args, bool defaultSave) {
    // Set only when the caller has not chosen: a test may want the offscreen driver.
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The software renderer: the system's GL driver keeps memory the leak
    // checker would report.
    ::setenv("SDL_RENDER_DRIVER", "software", 0);
    // The process id keeps parallel test processes apart and the counter the games within one: the
    // first game of process 4321 gets casting-window-4321-1.
    static int made = 0;
    m_folder = fs::temp_directory_path() /
               ("casting-window-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    // Process ids come round again, and a progress.db left under the same name could be taken for
    // this game's save.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    m_play = std::make_unique<app::WindowedPlay>(parse(std::move(args), m_folder, defaultSave));
    if (!m_play->error().empty()) {
        throw std::runtime_error("WindowedGame: " + m_play->error());
    }
    m_play->windowSettings().hidden = true;
    if (!m_play->open()) {
        throw std::runtime_error("WindowedGame: the window did not open");
    }
}

WindowedGame::~WindowedGame() {
    // The game goes first, so that it is done with its save file when the folder is deleted.
    m_play.reset();
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

engine::Engine& WindowedGame::engine() {
    return m_play->session().engine();
}

void WindowedGame::frames(int n) {
    for (int i = 0; i < n; ++i) {
        window().pollEvents();
        engine().step();
        window().present();
    }
}

// The condition is tested before each frame and once after the last, so one that already holds
// costs no frame and one met by the final frame still counts.
bool WindowedGame::stepUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) {
            return true;
        }
        frames(1);
    }
    return done();
}

bool WindowedGame::bootToMenu() {
    return stepUntil([&] {
        const SCR_UIManager* ui = SCR_UIManager::instance.get();
        return m_play->booted() && ui != nullptr && ui->mainMenuView &&
               ui->mainMenuView->state() == engine::UIViewState::Shown;
    });
}

engine::SceneObject* WindowedGame::find(const std::string& path) {
    engine::Scene* scene = engine().activeScene();
    if (scene == nullptr) {
        return nullptr;
    }
    // For "A/B/C", `at` is 1 and then 3: the scene finds A, the text between the slashes gives B,
    // and with no slash left npos takes the rest, C. A missing name ends the loop with null.
    std::size_t at = path.find('/');
    engine::SceneObject* o = scene->find(path.substr(0, at));
    while (o != nullptr && at != std::string::npos) {
        const std::size_t next = path.find('/', at + 1);
        o = o->findDescendant(
            path.substr(at + 1, next == std::string::npos ? next : next - at - 1));
        at = next;
    }
    return o;
}

engine::Vec2 WindowedGame::centreOf(const std::string& path) {
    engine::SceneObject* o = find(path);
    const engine::RectTransform* rt =
        o != nullptr ? o->getComponent<engine::RectTransform>() : nullptr;
    if (rt == nullptr) {
        throw std::runtime_error("WindowedGame: no rectangle at " + path);
    }
    return rt->canvasRect().center();
}

// Canvas y grows upwards and window y downwards, hence the subtraction from the box height. At
// scale 0.5, in a 540 x 960 box at offset 0 with 2 pixels per point, canvas (540, 480) becomes
// pixel (270, 240) from the bottom, then window point (135, 360).
engine::Vec2 WindowedGame::windowPoint(engine::Vec2 canvas) {
    const std::vector<engine::Canvas*>& canvases = engine::Canvas::all(engine());
    const float scale = canvases.empty() ? 1.0f : canvases.front()->scaleFactor();
    const platform::Letterbox box = window().letterbox();
    const engine::Vec2 screen = canvas * scale;  // pixels from the canvas's bottom-left
    return engine::Vec2((screen.x + static_cast<float>(box.x)) / box.pixelsPerPoint,
                        (static_cast<float>(box.height) - screen.y + static_cast<float>(box.y)) /
                            box.pixelsPerPoint);
}

namespace {
int px(float v) {
    return static_cast<int>(std::lround(v));
}
}  // namespace

void WindowedGame::pressAndRelease(engine::Vec2 down, engine::Vec2 up) {
    const engine::Vec2 a = windowPoint(down);
    const engine::Vec2 b = windowPoint(up);
    platform::SdlPlatform::pushMouseButton(true, px(a.x), px(a.y));
    frames(2);
    if (a != b) {
        platform::SdlPlatform::pushMouseMotion(px(b.x), px(b.y), true);
        frames(1);
    }
    platform::SdlPlatform::pushMouseButton(false, px(b.x), px(b.y));
    frames(2);
}

void WindowedGame::click(engine::Vec2 at) {
    pressAndRelease(at, at);
}

// The way is divided evenly in window points: from x 100 to 500 in 8 steps the moves land at 150,
// 200 and so on up to 500. With `steps` at zero or below there is only the press and the release.
void WindowedGame::drag(engine::Vec2 from, engine::Vec2 to, int steps) {
    const engine::Vec2 a = windowPoint(from);
    const engine::Vec2 b = windowPoint(to);
    platform::SdlPlatform::pushMouseButton(true, px(a.x), px(a.y));
    frames(1);
    for (int i = 1; i <= steps; ++i) {
        const engine::Vec2 p = a + (b - a) * (static_cast<float>(i) / static_cast<float>(steps));
        platform::SdlPlatform::pushMouseMotion(px(p.x), px(p.y), true);
        frames(1);
    }
    platform::SdlPlatform::pushMouseButton(false, px(b.x), px(b.y));
    frames(1);
}

void WindowedGame::key(platform::SdlPlatform::Key k) {
    platform::SdlPlatform::pushKey(k);
    frames(1);
}

}  // namespace casting::test
