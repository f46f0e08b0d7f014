/*
 * Checks the listener record that decides whether an event goes to the page, the rule for event
 * names, and the script that carries an event there. Listeners are added and removed through free
 * functions on one plain record, and a name counts as listened to while at least one id remains
 * under it.
 */
#include "webhost/logic/events.h"

#include <gtest/gtest.h>

namespace sarvex::webhost {
namespace {

// Removal needs the right name and the right id together; a mismatch or an unknown id is silently
// ignored. Names match whole, so `drag` does not find `drag-enter`.
TEST(EventListeners, IdsAreUniqueAndRemovedPerEvent) {
  EventListeners listeners;
  const auto a = add_listener(listeners, "drag-drop");
  const auto b = add_listener(listeners, "drag-drop");
  const auto c = add_listener(listeners, "drag-enter");
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  remove_listener(listeners, "drag-enter", a);  // a listens to another event: nothing changes
  EXPECT_TRUE(has_listeners(listeners, "drag-enter"));
  remove_listener(listeners, "drag-drop", a);
  EXPECT_TRUE(has_listeners(listeners, "drag-drop"));
  remove_listener(listeners, "drag-drop", b);
  EXPECT_FALSE(has_listeners(listeners, "drag-drop"));
  remove_listener(listeners, "nothing", 99);
  EXPECT_TRUE(has_listeners(listeners, "drag-enter"));
  EXPECT_FALSE(has_listeners(listeners, "drag"));
}

// The four marks are `-`, `:`, `/` and `_`. Quotes, spaces, line breaks and non-ASCII letters are
// refused.
TEST(EventNames, LettersDigitsAndFourMarks) {
  for (const char* good : {"drag-drop", "sarvex://ready", "a_b/c:d", "X9"}) EXPECT_TRUE(valid_event_name(good)) << good;
  for (const char* bad : {"", "a b", "a'b", "a\"b", "é", "a\nb", "a);alert(1"}) EXPECT_FALSE(valid_event_name(bad)) << bad;
}

TEST(EventDispatchScript, PayloadIsAnAsciiLiteral) {
  const Json payload = {{"paths", {"/tmp/a b.csv", "/tmp/\xE2\x80\xA8\xC3\xA9\"</script>"}},
                        {"position", {{"x", 10}, {"y", 20}}}};
  const std::string script = event_dispatch_script("drag-drop", payload);
  EXPECT_EQ(script,
            "window.__SARVEX__.event._dispatch(\"drag-drop\",{\"paths\":[\"/tmp/a b.csv\",\"/tmp/\\u2028\\u00e9\\\""
            "</script>\"],\"position\":{\"x\":10,\"y\":20}});");
  for (const char c : script) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
}

}  // namespace
}  // namespace sarvex::webhost
