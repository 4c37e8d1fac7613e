#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/math.h"
#include "engine/scene_object.h"
#include "platform/sdl_platform.h"
#include "runner/windowed.h"

namespace casting::test {

// The game as `casting play` opens it from data/, in a hidden window on SDL's
// dummy video and audio drivers, stepped one fixed frame at a time and played
// with real SDL mouse and key events, as a player would. The save file lives
// in a folder of its own, removed with the game.
//
// Points are canvas units: the 1080 x 1920 reference canvas, x from the left
// and y from the bottom, as the scene lays itself out.
class WindowedGame {
  public:
    // `args` follow "play" on the command line; --seed is added unless
    // given, and so is --save (a file in the game's folder) unless given or
    // `defaultSave` asks for the player's default store.
    explicit WindowedGame(std::vector<std::string> args = {}, bool defaultSave = false);
    ~WindowedGame();
    WindowedGame(const WindowedGame&) = delete;
    WindowedGame& operator=(const WindowedGame&) = delete;

    app::WindowedPlay& play() { return *m_play; }
    engine::Engine& engine();
    platform::SdlPlatform& window() { return *m_play->window(); }
    const std::filesystem::path& folder() const { return m_folder; }

    // Frames as the window's loop runs them (events, step, present), at the
    // engine's fixed step.
    void frames(int n);
    // Frames until `done` holds, at most maxFrames; whether it held.
    bool stepUntil(const std::function<bool()>& done, int maxFrames = 600);
    // Frames until the game scene is up and its main menu shown.
    bool bootToMenu();

    // The object at "A/B/C": C below B below the first object named A.
    engine::SceneObject* find(const std::string& path);
    // The middle of an object's rectangle; its own name when there is none.
    engine::Vec2 centreOf(const std::string& path);

    // The left button goes down at `at`, and up where `release` says,
    // frames apart as a person's click is.
    void click(engine::Vec2 at);
    void click(const std::string& path) { click(centreOf(path)); }
    void pressAndRelease(engine::Vec2 down, engine::Vec2 up);
    // A mouse swipe: down, `steps` moves with a frame each, up.
    void drag(engine::Vec2 from, engine::Vec2 to, int steps = 8);
    void key(platform::SdlPlatform::Key k);

    // Window points of a canvas point.
    engine::Vec2 windowPoint(engine::Vec2 canvas);

  private:
    std::filesystem::path m_folder;
    std::unique_ptr<app::WindowedPlay> m_play;
};

}  // namespace casting::test
