/*
 * Checks the object tree of a scene: poses through parents, cached world matrices, lookups,
 * destruction and cloning. Expected poses are either worked out by hand or composed afresh from
 * the local ones, then compared within a small tolerance. Probes that log to a journal show which
 * callbacks a clone triggers, and two small components defined here provoke the harder cases,
 * moving an object during its own destruction and holding references that a clone must redirect.
 * References that empty themselves reveal whether an object is really gone.
 */
#include <functional>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/log.h"
#include "probe.h"

namespace engine {
namespace {

using test::Probe;

::testing::AssertionResult near(Vec3 a, Vec3 b, float eps = 1e-4f) {
    // One tolerance on the distance between the points, not one per axis. A NaN in either vector
    // makes the comparison false, so it counts as a failure.
    if (glm::length(a - b) <= eps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ")";
}

class SceneGraph : public ::testing::Test {
  protected:
    std::vector<std::string> journal;  // outlives the engine, whose teardown still reports
    Engine engine;
    // Created through engine, so it must be declared after it.
    Scene& scene = engine.createScene("main");
};

TEST_F(SceneGraph, WorldPoseComposesParentTranslationRotationAndScale) {
    SceneObject& parent = scene.createObject("parent");
    parent.setLocalPosition({10, 0, 0});
    parent.setLocalEulerAngles({0, 90, 0});
    parent.setLocalScale(Vec3(2.0f));
    SceneObject& child = scene.createObject("child", &parent);
    // Worked through for the first check: scale 2 makes (0, 0, 1) into (0, 0, 2), the turn takes
    // that to (2, 0, 0), and the parent's position adds up to (12, 0, 0).
    child.setLocalPosition({0, 0, 1});

    // A positive turn about Y takes +Z to +X.
    EXPECT_TRUE(near(child.position(), {12, 0, 0}));
    // The reverse way: taking off the parent's position leaves (0, 5, 0), the turn about Y does
    // not affect it, and dividing by the scale of 2 gives the local (0, 2.5, 0).
    child.setPosition({10, 5, 0});
    EXPECT_TRUE(near(child.localPosition(), {0, 2.5f, 0}));
    EXPECT_TRUE(near(child.inverseTransformPoint(child.position()), {0, 0, 0}));
    // Forward is the local +Z axis turned by the parent; it stays one unit long in spite of the
    // scale.
    EXPECT_TRUE(near(child.forward(), {1, 0, 0}));
}

TEST_F(SceneGraph, ReparentingKeepsWorldPoseOrLocalPose) {
    SceneObject& a = scene.createObject("a");
    a.setLocalPosition({1, 2, 3});
    a.setLocalEulerAngles({0, 45, 0});
    SceneObject& b = scene.createObject("b");
    b.setLocalPosition({-5, 0, 0});
    b.setLocalEulerAngles({0, -90, 0});

    // By default the world pose is kept, so the local pose is recomputed under b. The object also
    // leaves the list of roots, where only b remains.
    a.setParent(&b);
    EXPECT_TRUE(near(a.position(), {1, 2, 3}));
    EXPECT_TRUE(near(a.eulerAngles(), {0, 45, 0}));
    EXPECT_EQ(b.child(0), &a);
    EXPECT_EQ(scene.roots().size(), 1u);

    // With false the local pose is kept and the object jumps in the world. Without a parent, local
    // and world position are the same.
    a.setParent(nullptr, false);
    EXPECT_TRUE(near(a.position(), a.localPosition()));
    EXPECT_EQ(scene.roots().size(), 2u);

    LogCapture log;
    b.setParent(&a);
    // Accepting this would close a loop in which each is the other's parent, and a walk up the
    // parents, such as the one in composed() below, would never end. Both links must be as they
    // were.
    a.setParent(&b);  // under its own child: refused
    EXPECT_TRUE(log.contains("Cannot parent"));
    EXPECT_EQ(b.parent(), &a);
    EXPECT_EQ(a.parent(), nullptr);
}

// World matrices are cached; every change that moves an object must reach
// the cache of its whole subtree. Each step compares the cached matrix of the
// deepest object with one composed afresh from the local poses.
TEST_F(SceneGraph, CachedWorldPoseFollowsEveryChange) {
    auto composed = [](const SceneObject& o) {
        Mat4 m(1.0f);
        // Walks from the object up to its root and puts each ancestor's translation * rotation *
        // scale on the left, so the root's transform ends up applied last.
        for (const SceneObject* p = &o; p != nullptr; p = p->parent()) {
            m = glm::translate(Mat4(1.0f), p->localPosition()) *
                glm::mat4_cast(p->localRotation()) * glm::scale(Mat4(1.0f), p->localScale()) * m;
        }
        return m;
    };
    SceneObject& root = scene.createObject("root");
    SceneObject& mid = scene.createObject("mid", &root);
    SceneObject& leaf = scene.createObject("leaf", &mid);
    SceneObject& other = scene.createObject("other");
    // A pose and scale of its own make re-parenting to this object change the numbers; at the
    // origin with scale 1, a stale matrix could pass unnoticed.
    other.setLocalPosition({0, -3, 7});
    other.setLocalScale(Vec3(0.5f));
    leaf.setLocalPosition({0, 0, 1});

    // The steps build on each other and their order matters: each starts from the tree the
    // previous one left. After "leaf made a root" the leaf no longer hangs below mid, and the last
    // step moves its new parent instead.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"root moves",
         [&] {
             root.setLocalPosition({4, 0, 0});
         }},
        {"root turns",
         [&] {
             root.setLocalEulerAngles({0, 90, 0});
         }},
        {"mid scales",
         [&] {
             mid.setLocalScale({2, 1, 1});
         }},
        {"mid placed in world",
         [&] {
             mid.setPosition({1, 1, 1});
         }},
        {"mid turned in world",
         [&] {
             mid.setRotation(eulerToQuat({30, 0, 0}));
         }},
        {"mid looks at other", [&] { mid.lookAt(other); }},
        {"mid re-parented keeping world pose", [&] { mid.setParent(&other); }},
        {"mid re-parented keeping local pose", [&] { mid.setParent(&root, false); }},
        {"root deactivated and moved",
         [&] {
             root.setActive(false);
             root.setLocalRotation(eulerToQuat({0, 0, 45}));
         }},
        {"root activated", [&] { root.setActive(true); }},
        {"leaf made a root", [&] { leaf.setParent(nullptr); }},
        {"leaf back under other", [&] { leaf.setParent(&other, false); }},
        {"other moves",
         [&] {
             other.setLocalPosition({9, 9, 9});
         }},
    };
    for (const auto& [name, change] : steps) {
        SCOPED_TRACE(name);
        (void)leaf.position();  // fill the caches before the change
        (void)mid.worldToLocal();
        // If the matrices had not been read just before, they might still be marked as out of date
        // from an earlier step, and a change that forgets to invalidate them would go undetected.
        change();
        const Mat4 want = composed(leaf);
        const Mat4& got = leaf.localToWorld();
        for (int c = 0; c < 4; ++c) {
            // Compares column by column without the bottom row, which is the same for every such
            // transform. Column 3 is the translation, used again for the position check.
            EXPECT_TRUE(near(Vec3(got[c]), Vec3(want[c])));
        }
        EXPECT_TRUE(near(leaf.position(), Vec3(want[3])));
        // Goes through mid's inverse matrix, which has to follow the same changes as the forward
        // one.
        EXPECT_TRUE(near(mid.inverseTransformPoint(mid.position()), Vec3(0.0f)));
    }

    // A clone starts from its own pose, not from the original's cache.
    (void)leaf.position();
    SceneObject& copy = scene.clone(mid, &root);
    copy.setLocalPosition({0, 5, 0});
    EXPECT_TRUE(near(copy.position(), Vec3(composed(copy)[3])));
}

TEST_F(SceneGraph, LookAtPointsForwardAtTarget) {
    SceneObject& eye = scene.createObject("eye");
    eye.setPosition({0, 0, -10});
    SceneObject& target = scene.createObject("target");
    target.setPosition({10, 0, -10});
    // The target lies 10 units along +X at the same height, so forward has to become +X while up
    // stays +Y.
    eye.lookAt(target);
    EXPECT_TRUE(near(eye.forward(), {1, 0, 0}));
    EXPECT_TRUE(near(eye.up(), {0, 1, 0}));
}

TEST_F(SceneGraph, ChildrenByIndexAndLookups) {
    SceneObject& holder = scene.createObject("holder");
    SceneObject& male = scene.createObject("male", &holder);
    SceneObject& female = scene.createObject("female", &holder);
    SceneObject& deep = scene.createObject("deep", &female);
    deep.addComponent<Probe>();
    // Switched off and placed first among the children, so a search that ignores the active state
    // would return this probe instead of the one on "deep".
    male.setActive(false);
    Probe& hidden = male.addComponent<Probe>();

    EXPECT_EQ(holder.child(0), &male);
    EXPECT_EQ(holder.child(1), &female);
    EXPECT_EQ(holder.child(2), nullptr);
    EXPECT_EQ(scene.find("deep"), &deep);
    // findChild looks at direct children only, findDescendant at any depth.
    EXPECT_EQ(holder.findChild("deep"), nullptr);
    EXPECT_EQ(holder.findDescendant("deep"), &deep);

    // Depth-first, children in order; inactive objects only when asked for.
    EXPECT_EQ(holder.getComponentInChildren<Probe>(), deep.getComponent<Probe>());
    EXPECT_EQ(holder.getComponentInChildren<Probe>(true), &hidden);
    // The upward search begins with the object itself. For female it finds nothing, because the
    // only probes are below her or on her sibling.
    EXPECT_EQ(deep.getComponentInParent<Probe>(), deep.getComponent<Probe>());
    EXPECT_EQ(female.getComponentInParent<Probe>(), nullptr);
    std::vector<Probe*> all;
    holder.getComponentsInChildren(all, true);
    EXPECT_EQ(all.size(), 2u);

    female.setSiblingIndex(0);
    EXPECT_EQ(holder.child(0), &female);
    EXPECT_EQ(female.siblingIndex(), 0u);

    // A step reached by index that is missing names where it was looked for.
    EXPECT_EQ(deep.path(), "holder/female/deep");
    LogCapture log;
    EXPECT_EQ(female.requireChild(0, "Who"), &deep);
    EXPECT_TRUE(log.lines().empty());
    // female has a single child at index 0, so index 1 is the first one missing. The message joins
    // the caller's label, the object's path and the index.
    EXPECT_EQ(female.requireChild(1, "Who"), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "configuration error: Who: 'holder/female' has no child 1");
}

// A component that moves an object out of a subtree while that subtree is
// being destroyed (a stopped task letting go of what it held) cannot keep it
// alive: the object goes with the subtree and nothing reaches it after.
struct Rescuer : Component {
    Ref<SceneObject> held;
    void onDisable() override {
        // The reference may already be empty by the time this runs, since it clears itself when
        // its target is destroyed.
        if (held) {
            held->setParent(nullptr, true);
        }
    }
};

TEST_F(SceneGraph, AnObjectBeingDestroyedCannotBeMovedOutOfItsSubtree) {
    SceneObject& owner = scene.createObject("owner");
    SceneObject& held = scene.createObject("held", &owner);
    owner.addComponent<Rescuer>().held = &held;
    Ref<SceneObject> ref(&held);
    scene.destroyImmediate(owner);
    EXPECT_FALSE(ref);
    // Looks through the roots for an object that was re-parented to the top level and left listed
    // there after its destruction. The empty reference alone would not prove that the list is
    // clean of it.
    for (SceneObject* root : scene.roots()) {
        EXPECT_NE(root->name(), "held") << "a destroyed object is still a root";
    }
}

// A component that points inside and outside its own subtree.
struct Linker : Component {
    Ref<SceneObject> target;
    Ref<Probe> probe;
    std::vector<Ref<SceneObject>> list;
    int value = 0;
    // Clone offers the copy's references here, to be pointed at the copied counterparts where
    // there is one. A reference field added to this struct needs its own line, or it is not
    // offered; plain values like value need none.
    void remapRefs(RefRemapper& remap) override {
        remap(target);
        remap(probe);
        remap(list);
    }
};

TEST_F(SceneGraph, CloneCopiesSubtreeAndRemapsInternalReferences) {
    SceneObject& outside = scene.createObject("outside");
    SceneObject& templ = scene.createObject("row");
    SceneObject& slot = scene.createObject("slot", &templ);
    slot.setLocalPosition({1, 0, 0});
    Probe& probe = slot.addComponent<Probe>(&journal);
    Linker& link = templ.addComponent<Linker>();
    link.target = &slot;
    link.probe = &probe;
    // One entry inside the cloned subtree and one outside it, so the same list has to be partly
    // redirected and partly left alone.
    link.list = {&slot, &outside};
    link.value = 7;
    SceneObject& parent = scene.createObject("grid");
    parent.setLocalPosition({0, 10, 0});
    // Drops what the original's probe has logged, so the entries checked below come from the clone
    // alone.
    journal.clear();

    SceneObject& copy = scene.clone(templ, &parent);
    ASSERT_EQ(copy.childCount(), 1u);
    SceneObject* copySlot = copy.child(0);
    Linker* copyLink = copy.getComponent<Linker>();
    ASSERT_NE(copyLink, nullptr);
    EXPECT_NE(copyLink, &link);
    EXPECT_EQ(copyLink->value, 7);
    EXPECT_EQ(copyLink->target.get(), copySlot);
    EXPECT_EQ(copyLink->probe.get(), copySlot->getComponent<Probe>());
    EXPECT_EQ(copyLink->list[0].get(), copySlot);
    EXPECT_EQ(copyLink->list[1].get(), &outside);
    EXPECT_EQ(link.target.get(), &slot) << "the original is untouched";
    // The copy hangs at (0, 10, 0) under grid and its slot keeps the local offset (1, 0, 0), which
    // add up to (1, 10, 0).
    EXPECT_TRUE(near(copySlot->position(), {1, 10, 0}));
    // The clone's callbacks run inside clone(), without a step, and reach the same journal as the
    // original's probe.
    EXPECT_EQ(journal, (std::vector<std::string>{"slot.awake", "slot.enable"}));

    // Destroying the copy empties references to the copy only.
    scene.destroyImmediate(copy);
    EXPECT_TRUE(link.target);
    EXPECT_TRUE(link.probe);
}

TEST_F(SceneGraph, CloneOfInactiveTemplateStaysInactiveUntilActivated) {
    SceneObject& templ = scene.createObject("icon");
    templ.addComponent<Probe>(&journal);
    // The template is switched off after its own awake and enable, so the journal is cleared only
    // after this line.
    templ.setActive(false);
    journal.clear();
    SceneObject& copy = scene.clone(templ);
    // A clone of an inactive object still awakes but is not enabled; that waits for setActive,
    // which calls it directly, with no frame in between.
    EXPECT_EQ(journal, (std::vector<std::string>{"icon.awake"}));
    copy.setActive(true);
    EXPECT_EQ(journal.back(), "icon.enable");
}

}  // namespace
}  // namespace engine
