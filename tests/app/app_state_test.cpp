/*
 * Tests how AppState guards its values. The workspace root answers an error until a root is set. A
 * holder that throws while holding the root lock leaves that lock refused on every later try,
 * while the other locks keep working. A holder that only returns an error value leaves its lock
 * usable, and its write is kept.
 */
#include "app_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vusk {
namespace {

TEST(AppState, root_is_refused_before_a_workspace_is_open) {
  AppState state;
  EXPECT_EQ(current_workspace_root(state).error(), "nenhum workspace aberto");
  **state.workspace_root.lock() = "/tmp/ws";
  EXPECT_EQ(current_workspace_root(state).value(), "/tmp/ws");
}

TEST(AppState, a_holder_that_fails_leaves_the_root_lock_unusable_for_good) {
  AppState state;
  **state.workspace_root.lock() = "/tmp/ws";
  // The exception leaves this scope while `root` still holds the lock, which is what marks the
  // lock as failed.
  try {
    auto root = state.workspace_root.lock();
    throw std::runtime_error("failed while holding the root");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(current_workspace_root(state).error(), "estado bloqueado");
  EXPECT_EQ(current_workspace_root(state).error(), "estado bloqueado");
  // The other locks are their own.
  EXPECT_TRUE(state.picked_workspace.lock().has_value());
}

TEST(AppState, a_holder_that_returns_an_error_value_leaves_the_lock_usable) {
  Guarded<int> value;
  auto fails_softly = [&]() -> std::expected<void, std::string> {
    auto held = value.lock();
    **held = 1;
    return std::unexpected("a plain error");
  };
  EXPECT_FALSE(fails_softly());
  ASSERT_TRUE(value.lock().has_value());
  EXPECT_EQ(**value.lock(), 1);
}

}  // namespace
}  // namespace vusk
