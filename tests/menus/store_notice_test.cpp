#include "menus/store_notice.h"

#include <memory>

#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "menus/scr_ui_manager.h"
#include "runner/game_runner.h"
#include "scenes/game_assets.h"

namespace casting::app {
namespace {

// A disk that takes nothing: every batch is refused with the same cause.
class FullStore final : public engine::KeyValueStore {
  public:
    bool persistent() const override { return true; }
    std::vector<std::string> keys() const override { return {}; }

  private:
    std::optional<engine::StoreValue> find(std::string_view) const override { return std::nullopt; }
    std::optional<engine::StoreTrouble> save(std::span<const engine::StoreWrite>) override {
        return engine::StoreTrouble{engine::StoreTrouble::Kind::NotSaved, "disk full",
                                    "store: test: cannot save: database or disk is full"};
    }
};

// The shipped scene tells the player in its banner that progress is lost,
// once per cause, and takes the banner away again.
TEST(StoreNoticeInTheShippedScene, ShowsEachCauseOnceThenHides) {
    const AssetsLoad load = loadGameAssets(defaultDataDir());
    ASSERT_TRUE(load) << load.error;
    engine::LogCapture quiet;
    GameSession::Settings settings;
    settings.seed = 3;
    settings.assets = load.value;
    settings.store = std::make_unique<FullStore>();
    GameSession session(std::move(settings));
    ASSERT_TRUE(session.boot());
    engine::Engine& e = session.engine();
    engine::Scene* game = e.activeScene();
    ASSERT_NE(game, nullptr);
    engine::SceneObject* canvas = game->find("NoticeCanvas");
    ASSERT_NE(canvas, nullptr);
    auto* notice = canvas->getComponent<StoreNotice>();
    ASSERT_NE(notice, nullptr);
    engine::SceneObject* panel = notice->panel.get();
    ASSERT_NE(panel, nullptr);
    e.step();

    // The first-run set-up at boot could not be saved.
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_NE(notice->text->text().find("CAN'T BE SAVED"), std::string::npos)
        << notice->text->text();
    const int frames = static_cast<int>(notice->showSeconds * 60.0f) + 2;
    e.stepFrames(frames);
    EXPECT_FALSE(panel->activeSelf());

    // The same cause again: told already, so the banner stays away.
    engine::Prefs::of(e).setInt("LastLevel", 2);
    e.stepFrames(2);
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_EQ(engine::Prefs::of(e).lostWrites(), 32u);  // 31 at set-up, then one
}

}  // namespace
}  // namespace casting::app
