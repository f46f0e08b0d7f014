// When the window tries again by itself a page that could not be loaded.
#include "webhost/logic/load_retry.h"

#include <gtest/gtest.h>

#include <vector>

namespace sarvex::webhost {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kPage[] = "https://velkrand.example/sarvex.php";

std::vector<milliseconds> waits_after(LoadRetry& retry, std::string_view address, int failures) {
  std::vector<milliseconds> waits;
  for (int i = 0; i < failures; ++i) waits.push_back(retry.failed(address));
  return waits;
}

TEST(LoadRetry, WaitsGrowFromASecondToAMinuteAndStartAgainForAnotherPage) {
  LoadRetry retry;
  const std::vector<milliseconds> expected = {seconds(1), seconds(2), seconds(4), seconds(8), seconds(16),
                                              seconds(32), seconds(60), seconds(60), seconds(60)};
  EXPECT_EQ(waits_after(retry, kPage, 9), expected);
  EXPECT_EQ(retry.failed("https://velkrand.example/aide.html"), seconds(1));
  EXPECT_EQ(retry.address(), "https://velkrand.example/aide.html");
  retry.forget();
  EXPECT_EQ(retry.failed("https://velkrand.example/aide.html"), seconds(1)) << "after another page was shown";
}

// What each event asks the host to load, in a sequence as a session goes.
TEST(LoadRetry, TriesOnlyWhileTheWindowCanBeSeenAndAtOnceWhenTheNetworkChanges) {
  LoadRetry retry;
  EXPECT_EQ(retry.wait_over(true), std::nullopt) << "nothing failed";
  EXPECT_EQ(retry.network_changed(true), std::nullopt) << "nothing failed";

  retry.failed(kPage);
  EXPECT_EQ(retry.wait_over(true), kPage);
  EXPECT_EQ(retry.window_shown(), std::nullopt) << "nothing fell due while hidden";

  retry.failed(kPage);
  EXPECT_EQ(retry.wait_over(false), std::nullopt) << "the window cannot be seen";
  EXPECT_EQ(retry.window_shown(), kPage) << "seen again after the try fell due";
  EXPECT_EQ(retry.window_shown(), std::nullopt) << "shown twice, tried once";

  EXPECT_EQ(retry.failed(kPage), seconds(4));
  EXPECT_EQ(retry.network_changed(false), std::nullopt);
  EXPECT_EQ(retry.window_shown(), kPage);
  EXPECT_EQ(retry.failed(kPage), seconds(1)) << "after the network changed, the shortest wait again";
  EXPECT_EQ(retry.failed(kPage), seconds(2));
  EXPECT_EQ(retry.network_changed(true), kPage);
  EXPECT_EQ(retry.failed(kPage), seconds(1));

  retry.wait_over(false);  // due, then the page went
  retry.forget();
  EXPECT_EQ(retry.window_shown(), std::nullopt);
  EXPECT_EQ(retry.wait_over(true), std::nullopt);
  EXPECT_EQ(retry.network_changed(true), std::nullopt);
  EXPECT_EQ(retry.address(), "");
}

// A failure while a try was due (the page's own "Réessayer" loaded it meanwhile) starts a new
// wait: the due try is not made as well.
TEST(LoadRetry, AFailureReplacesATryThatFellDue) {
  LoadRetry retry;
  retry.failed(kPage);
  retry.wait_over(false);
  retry.failed(kPage);
  EXPECT_EQ(retry.window_shown(), std::nullopt);
}

}  // namespace
}  // namespace sarvex::webhost
