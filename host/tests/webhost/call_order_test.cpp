#include "webhost/logic/call_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sarvex::webhost {
namespace {

// Each case: calls of one caller arrive as 0, 1, 2, ...; their bodies are read in `read_order`.
// Whatever that order, they run 0, 1, 2, ...
TEST(CallOrder, CallsRunInArrivalOrderWhateverOrderTheirBodiesAreRead) {
  const std::vector<std::vector<CallOrder::Ticket>> read_orders = {
      {0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}, {2, 0, 3, 1}, {3, 0, 1, 2},
  };
  for (const auto& read_order : read_orders) {
    CallOrder order;
    std::vector<CallOrder::Ticket> tickets, ran;
    for (int i = 0; i < 4; ++i) tickets.push_back(order.arrive("https://site"));
    EXPECT_EQ(tickets, (std::vector<CallOrder::Ticket>{0, 1, 2, 3}));
    for (const auto ticket : read_order) {
      order.ready("https://site", ticket, [&ran, ticket] { ran.push_back(ticket); });
      // Nothing runs before every earlier call has run.
      for (std::size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], i);
    }
    EXPECT_EQ(ran, (std::vector<CallOrder::Ticket>{0, 1, 2, 3}));
    EXPECT_EQ(order.waiting(), 0u);
  }
}

TEST(CallOrder, ACallerWaitsOnlyForItsOwnEarlierCalls) {
  CallOrder order;
  std::vector<std::string> ran;
  const auto slow = order.arrive("https://site");  // a large body, still being read
  const auto other = order.arrive("app://localhost");
  const auto next = order.arrive("https://site");
  order.ready("app://localhost", other, [&] { ran.push_back("other"); });
  order.ready("https://site", next, [&] { ran.push_back("next"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"other"}));
  EXPECT_EQ(order.waiting(), 2u);
  order.ready("https://site", slow, [&] { ran.push_back("slow"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"other", "slow", "next"}));
  EXPECT_EQ(order.waiting(), 0u);
}

TEST(CallOrder, ACallThatArrivesWhileAnotherRunsTakesItsTurnAfterIt) {
  CallOrder order;
  std::vector<int> ran;
  const auto first = order.arrive("c");
  CallOrder::Ticket late = 0;
  order.ready("c", first, [&] {
    ran.push_back(1);
    late = order.arrive("c");  // a reply that settles at once can let the page call again
  });
  order.ready("c", late, [&] { ran.push_back(2); });
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(order.waiting(), 0u);
}

}  // namespace
}  // namespace sarvex::webhost
