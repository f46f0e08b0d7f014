// The rule deciding how a path reaches the Win32 API: tested as a pure function, since Wine
// accepts paths over 260 characters without the extended form and cannot show the limit.
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace sarvex::platform {
namespace {

TEST(Win32Paths, ShortAbsolutePathsGoAsTheyAreEverythingElseIsMadeFullAndExtended) {
  const std::u16string long_tail(300, u'a');
  // 247 and 246 UTF-16 units: written out, so that a change of the limit shows here.
  const std::u16string at_limit = u"C:\\" + std::u16string(244, u'a');
  const std::u16string below_limit = u"C:\\" + std::u16string(243, u'a');
  struct Case {
    std::u16string path;
    Win32PathForm form;
  } cases[] = {
      {u"C:\\data\\t.md", Win32PathForm::as_is},
      {u"c:/data/t.md", Win32PathForm::as_is},
      {u"\\\\server\\share\\t.md", Win32PathForm::as_is},
      {u"//server/share/t.md", Win32PathForm::as_is},
      {u"\\\\?\\C:\\" + long_tail, Win32PathForm::as_is},
      {below_limit, Win32PathForm::as_is},
      {at_limit, Win32PathForm::full_extended},
      {u"C:\\" + long_tail, Win32PathForm::full_extended},
      {u"t.md", Win32PathForm::full_extended},
      {u"..\\t.md", Win32PathForm::full_extended},
      {u"C:t.md", Win32PathForm::full_extended},  // drive-relative
      {u"\\data\\t.md", Win32PathForm::full_extended},  // rooted on the current drive
      {u"", Win32PathForm::full_extended},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32_path_form(c.path), c.form) << c.path.size() << " units";
}

TEST(Win32Paths, ExtendedForms) {
  EXPECT_EQ(win32_extended_form(u"C:\\a\\b"), u"\\\\?\\C:\\a\\b");
  EXPECT_EQ(win32_extended_form(u"\\\\server\\share\\a"), u"\\\\?\\UNC\\server\\share\\a");
  EXPECT_EQ(win32_extended_form(u"\\\\?\\C:\\a"), u"\\\\?\\C:\\a");
  EXPECT_EQ(win32_extended_form(u"\\\\.\\pipe\\x"), u"\\\\.\\pipe\\x");
}

}  // namespace
}  // namespace sarvex::platform
