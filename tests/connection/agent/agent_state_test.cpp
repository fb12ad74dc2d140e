#include "connection/agent/agent_state.h"

#include <gtest/gtest.h>

#include <thread>
#include <variant>

namespace corvane::agent {
namespace {

TEST(AgentState, FirstAccessFromTwoThreadsMakesOneRecord) {
  AgentState* seen[2] = {nullptr, nullptr};
  std::thread first([&] { seen[0] = &agent_state(); });
  std::thread second([&] { seen[1] = &agent_state(); });
  first.join();
  second.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &agent_state());
}

TEST(AgentState, ChannelSetKeepsOneEndOfEveryChannel) {
  auto channels = create_connection_channels();
  EXPECT_FALSE(channels.streams_running->load());
  // The kept stop receiver lets the first stop value go out before any task runs.
  EXPECT_TRUE(channels.stream_stop_tx.send(true));
  // Nothing sends on the manager-stop channel and its sender is kept, so it is never closed.
  EXPECT_TRUE(std::holds_alternative<channels::Empty>(channels.manager_stop_rx.try_receive()));
}

}  // namespace
}  // namespace corvane::agent
