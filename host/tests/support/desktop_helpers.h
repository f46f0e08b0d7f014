// open_from_arg and associate_files are tested through sarvex-call, started with files on its own
// command line, and through copies of it that register themselves: what a person starting the
// program does. The pieces those tests share.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bridge/json.h"
#include "run_program.h"
#include "temp_dir.h"

namespace sarvex::testing {

namespace fs = std::filesystem;

inline std::string sarvex_call() { return program_in_build(SARVEX_CALL_PATH); }

inline std::string utf8(const fs::path& p) {
  const auto text = p.u8string();
  return std::string(text.begin(), text.end());
}

inline ProgramRun open_from_arg(const std::vector<std::string>& files, const std::string& folder) {
  std::vector<std::string> arguments = {"open_from_arg", "{}"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  return run_program(sarvex_call(), arguments, folder);
}

inline std::string file_reply(const std::string& path, const std::string& content) {
  return "ok {\"path\":" + json_string(path) + ",\"content\":" + json_string(content) + "}\n";
}
inline std::string error_reply(const std::string& text) { return "err " + json_string(text) + "\n"; }
inline const std::string kNull = "ok null\n";

// A folder with the files the cases name.
struct Files {
  TempDir dir;
  std::string table, csv, empty, bom, latin1, folder;
  Files() {
    fs::create_directory(dir.path() / "dossier");
    write_bytes(dir.path() / fs::u8path("tableau é 😀.table.md"), "| a | b |\r\n|---|---|\r\n");
    write_bytes(dir.path() / "deux.csv", "x;y\n");
    write_bytes(dir.path() / "vide.tsv", "");
    write_bytes(dir.path() / "bom.md", "\xEF\xBB\xBF# titre\n");
    write_bytes(dir.path() / "latin1.csv", "caf\xE9;cr\xE8me\n");
    table = dir.text("tableau é 😀.table.md");
    csv = dir.text("deux.csv");
    empty = dir.text("vide.tsv");
    bom = dir.text("bom.md");
    latin1 = dir.text("latin1.csv");
    folder = dir.text("dossier");
  }
};

}  // namespace sarvex::testing
