// Compiled by the build's tests, never linked: each MISUSE_* block is a
// mistake the task types must refuse at compile time, and the build of that
// block must fail with the type's own message. Without any MISUSE_* the file
// must compile, so that a failure cannot come from something else.
#include <memory>

#include "engine/task.h"

namespace {

struct Owner {
    int value = 0;
};

[[maybe_unused]] void uses(Owner& owner) {
    // Parameters are copied into the frame: the shape to use instead.
    auto fine = [](Owner& o, int add) -> engine::Task {
        co_await engine::NextFrame{};
        o.value += add;
    };
    engine::Task t = fine(owner, 1);

    // A named predicate may own things; a temporary that only points is fine.
    auto shared = std::make_shared<int>(3);
    auto ready = [shared] { return *shared > 2; };
    [[maybe_unused]] engine::WaitUntil named{ready};
    [[maybe_unused]] engine::WaitUntil pointing{[&owner] { return owner.value > 0; }};

#ifdef MISUSE_CAPTURING_LAMBDA
    // The closure is a temporary: its captures are gone after the first step.
    engine::Task dangling = [&owner]() -> engine::Task {
        co_await engine::NextFrame{};
        owner.value = 1;
    }();
#endif
#ifdef MISUSE_OWNING_TEMPORARY_PREDICATE
    [[maybe_unused]] engine::WaitUntil owning{[shared] { return *shared > 2; }};
#endif
}

}  // namespace
