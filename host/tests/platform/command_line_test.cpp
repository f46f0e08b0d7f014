// The command-line rules, as pure functions: the Windows splitting rules and the choice of the
// arguments that are valid text, on both platforms.
#include <gtest/gtest.h>

#include "platform/command_line.h"
#include "text/utf.h"

namespace sarvex::platform {
namespace {

std::vector<std::string> split(std::string_view utf8_line) {
  std::vector<std::string> out;
  for (const auto& argument : split_win32_command_line(text::utf8_to_utf16(utf8_line)))
    out.push_back(text::utf16_to_utf8(argument));
  return out;
}

TEST(Win32CommandLine, SplitsByTheUsualRules) {
  using Args = std::vector<std::string>;
  const std::pair<std::string, Args> cases[] = {
      // The program's name: up to a blank, or quoted up to the next quote; backslashes are plain.
      {"", {""}},
      {"prog", {"prog"}},
      {"\"C:\\Program Files\\a.exe\" x", {"C:\\Program Files\\a.exe", "x"}},
      {"\"a b\"c d", {"a b", "c", "d"}},
      {"C:\\a\\\"b c", {"C:\\a\\\"b", "c"}},
      {"\"no closing quote", {"no closing quote"}},
      {"p\tx", {"p", "x"}},
      {" p x", {"", "p", "x"}},
      // Blanks outside quotes separate; runs of them count once; quotes group and are dropped.
      {"p  a \t b\t", {"p", "a", "b"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"a\tb\"", {"p", "a\tb"}},
      {"p \"a b", {"p", "a b"}},
      {"p \"\"", {"p", ""}},
      {"p \"\" x", {"p", "", "x"}},
      {"p a\"\"b", {"p", "ab"}},
      // Backslashes: literal unless a quote follows; 2n give n and a quote; 2n+1 give n and ".
      {"p a\\b\\\\c", {"p", "a\\b\\\\c"}},
      {"p a\\", {"p", "a\\"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p a\\\"b", {"p", "a\"b"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p a\\\\\\\\\"b\"", {"p", "a\\\\b"}},
      {"p \"C:\\dir with space\\\" x", {"p", "C:\\dir with space\" x"}},
      {"p \"C:\\dir with space\\\\\" x", {"p", "C:\\dir with space\\", "x"}},
      // Inside quotes, "" is one literal quote and quoting goes on.
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p \"a\"\"\"", {"p", "a\""}},
      {"p \"a\"\" b\" c", {"p", "a\" b", "c"}},
      {"p \"\\\"\"", {"p", "\""}},
      // Non-ASCII text goes through.
      {"p \"tableau é 😀.md\"", {"p", "tableau é 😀.md"}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(split(line), expected) << line;
}

TEST(ProgramArguments, LeaveOutTheProgramNameAndWhatIsNotText) {
  std::u16string line = u"p.exe a ";
  line += char16_t(0xD800);  // an unpaired surrogate
  line += u"x \"b 😀\" ";
  line += char16_t(0xDC00);
  EXPECT_EQ(win32_program_arguments(line), (std::vector<std::string>{"a", "b 😀"}));
  EXPECT_EQ(win32_program_arguments(u"p.exe"), std::vector<std::string>{});

  using namespace std::string_literals;
  EXPECT_EQ(posix_program_arguments("prog\0a\0\0caf\xE9\0b é\0"s), (std::vector<std::string>{"a", "", "b é"}));
  EXPECT_EQ(posix_program_arguments("caf\xE9\0a\0"s), std::vector<std::string>{"a"});  // the name may be anything
  EXPECT_EQ(posix_program_arguments("prog\0last"s), std::vector<std::string>{"last"});
  EXPECT_EQ(posix_program_arguments(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace sarvex::platform
