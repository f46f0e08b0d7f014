// What every dialog service makes of a request: the default extension, which files a filter
// lists, and the open dialog's answer for a name typed without its extension.
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <set>

#include "commands/pickers.h"

namespace sarvex {
namespace {

TEST(DefaultExtension, FirstExtensionOfTheFirstFilterAppendedToBareNames) {
  DialogRequest request;
  EXPECT_EQ(default_extension(request), std::nullopt);
  request.filters = {{"Tous les fichiers", {"*"}}, {"CSV", {"csv"}}};
  EXPECT_EQ(default_extension(request), std::nullopt);
  request.filters = {{"Tableaux et textes", {"csv", "tsv", "md", "txt"}}, {"Tous les fichiers", {"*"}}};
  EXPECT_EQ(default_extension(request), "csv");

  const struct {
    const char* name;
    std::optional<std::string> renamed;
  } cases[] = {
      {"tableau", "tableau.csv"},
      {"tableau.md", std::nullopt},
      {"tableau.", std::nullopt},
      {".profile", ".profile.csv"},  // a leading dot does not start an extension
      {"dossier.d/tableau", "dossier.d/tableau.csv"},
      {"", std::nullopt},
      {"dossier/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(name_with_extension(c.name, "csv"), c.renamed) << c.name;
}

// The first filter lists the same files whatever the case of their names, as list_dir finds them
// and as the system's dialog lists them on Windows.
TEST(FilterLists, TheExtensionsInAnyCase) {
  const FileFilter& tables = commands::FILE_FILTERS[0];
  const struct {
    const char* name;
    bool listed;
  } cases[] = {
      {"villes.csv", true},    {"EXPORT.CSV", true},    {"notes.md", true},     {"Notes.TXT", true},
      {"a.TsV", true},         {"é.Md", true},          {"ÉTÉ.CSV", true},      {".csv", true},
      {"image.png", false},    {"csv", false},          {"villescsv", false},   {"notes.md.bak", false},
      {"notes.mdx", false},    {"", false},             {"caf\xE9.CSV", true},  // a name that is not UTF-8
      {"tableau.\xC3", false}, {"x.cs\xE9", false},
      {"ANNÉE.Txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(filter_lists(tables, c.name), c.listed) << c.name;
  for (const char* name : {"image.png", "", "sans extension"}) EXPECT_TRUE(filter_lists(commands::FILE_FILTERS[1], name));
  EXPECT_TRUE(filter_lists({"Grec", {"ΣΑ"}}, "x.σα"));
  EXPECT_TRUE(filter_lists({"Grec", {"σα"}}, "X.ΣΑ"));
}

// A bare name typed in the open dialog names the file with the default extension when that one
// exists, as the system's dialog answers on Windows.
TEST(OpenDialogAnswer, ABareNameTakesTheDefaultExtensionWhenThatFileExists) {
  static const std::set<std::string> files = {"/d/villes.csv", "/d/villes", "/d/notes.md", "/d.x/rapport.csv"};
  const auto is_file = [](const std::string& path) { return files.contains(path); };
  const struct {
    const char* typed;
    std::optional<std::string> extension;
    const char* answer;
  } cases[] = {
      {"/d/villes", "csv", "/d/villes.csv"},  // the name with the extension first, as appended
      {"/d/notes", "csv", "/d/notes"},         // no notes.csv: as typed (then refused as missing)
      {"/d/notes.md", "csv", "/d/notes.md"},
      {"/d.x/rapport", "csv", "/d.x/rapport.csv"},
      {"/d/villes", std::nullopt, "/d/villes"},  // another filter selected: no default extension
      {"/d/", "csv", "/d/"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_dialog_answer(c.typed, c.extension, is_file), c.answer) << c.typed;
}

}  // namespace
}  // namespace sarvex
