// sarvex-call: runs one command through the program's own dispatcher, from the shell.
//
//   sarvex-call [--origin local|URL] [--window LABEL] [--bytes] [--change-desktop] COMMAND [ARGS_JSON [ARG...]]
//
// Prints one line: "ok " and the success JSON, or "err " and the error JSON value. Exit code 0
// either way; 2 for a usage error of its own. A command that changes the user's desktop settings
// (associate_files) runs only with --change-desktop: the tool runs as the developer, on the
// developer's own desktop. The ARGs are not used by sarvex-call itself: they
// stay on its command line, where open_from_arg finds them as the program's own. --help lists the
// commands with their arguments.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "access/access.h"
#include "commands/dispatch.h"
#include "dialog_host.h"
#include "platform/process.h"
#include "program/calls.h"

#ifdef _WIN32
#include "text/utf.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: sarvex-call [--origin local|URL] [--window LABEL] [--bytes] [--change-desktop]\n"
    "                   COMMAND [ARGS_JSON [ARG...]]\n"
    "       sarvex-call --help\n";

// The usage, the commands with their arguments, and the calls the access table grants to pages
// that the webview host answers itself (its built-ins and the dialog service).
std::string help_text() {
  std::string text = kUsage;
  text += "\nRuns one command through the program's access check and dispatcher and prints \"ok JSON\" or\n"
          "\"err JSON\" (exit code 0 either way, 2 for a usage error). ARGS_JSON is the command's argument\n"
          "object (default {}); with --bytes it is sent as raw bytes instead. The ARGs stay on the command\n"
          "line, where open_from_arg reads them. --origin: the calling page, local (default) or its URL.\n"
          "The commands marked * change the desktop settings of the user running sarvex-call (the\n"
          "file associations: desktop entry and mimeapps.list, or the registry under Windows): they\n"
          "run only with --change-desktop.\n"
          "\nCommands and their ARGS_JSON:\n";
  for (const sarvex::CommandEntry& command : sarvex::program_commands()) {
    std::string name(command.name);
    if (command.reaches == sarvex::Reaches::desktop) name += " *";
    name.resize(std::max<std::size_t>(name.size() + 1, 18), ' ');
    text += "  " + name + std::string(command.args) + "\n";
  }
  text += "\nAlso granted to the pages, and answered by the program itself (here they pass the access\n"
          "check and get \"Command NAME not found\"):\n ";
  std::size_t column = 1;
  for (const auto& [key, grants] : sarvex::program::access_table().allowed) {
    if (sarvex::find_command(sarvex::program_commands(), key)) continue;
    if (column + key.size() + 1 > 100) {
      text += "\n ";
      column = 1;
    }
    text += " " + key;
    column += key.size() + 1;
  }
  return text + "\n";
}

struct Options {
  std::string origin = "local";
  std::string window = "main";
  bool bytes = false;
  bool change_desktop = false;
  std::string command;
  std::string args = "{}";
};

std::optional<Options> parse_options(const std::vector<std::string>& argv) {
  Options options;
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (positional.empty() && (arg == "--origin" || arg == "--window")) {
      if (i + 1 >= argv.size()) return std::nullopt;
      (arg == "--origin" ? options.origin : options.window) = argv[++i];
    } else if (positional.empty() && arg == "--bytes") {
      options.bytes = true;
    } else if (positional.empty() && arg == "--change-desktop") {
      options.change_desktop = true;
    } else if (positional.empty() && arg.starts_with("--")) {
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) return std::nullopt;
  options.command = positional[0];
  if (positional.size() == 2) options.args = positional[1];
  return options;
}

// Waits for the one reply, which a task may send from another thread.
struct ReplyBox {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<sarvex::Reply> reply;
};

int run(const std::vector<std::string>& argv) {
  sarvex::platform::prepare_process();
  if (argv.size() == 2 && (argv[1] == "--help" || argv[1] == "-h")) {
    const std::string help = help_text();
    std::fwrite(help.data(), 1, help.size(), stdout);
    return 0;
  }
  const auto options = parse_options(argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  sarvex::CallArgs args;
  if (options->bytes) {
    args = sarvex::Bytes{options->args};
  } else {
    auto parsed = sarvex::parse_json(options->args);
    if (!parsed) {
      std::fprintf(stderr, "sarvex-call: ARGS_JSON is not valid JSON: %s\n", parsed.error().c_str());
      return 2;
    }
    args = std::move(*parsed);
  }
  const sarvex::CommandEntry* entry = sarvex::find_command(sarvex::program_commands(), options->command);
  if (entry && entry->reaches == sarvex::Reaches::desktop && !options->change_desktop) {
    std::fprintf(stderr,
                 "sarvex-call: %s changes the file associations of the user running it (this desktop's, "
                 "not a test's): add --change-desktop to run it\n",
                 options->command.c_str());
    return 2;
  }

  // The same access check as the webview host's bridge; the webview label is the window's.
  namespace access = sarvex::access;
  const auto origin = options->origin == "local" ? access::CallerOrigin::local() : access::CallerOrigin::remote(options->origin);
  auto grants = access::check_access(sarvex::program::access_table(), options->command, options->window, options->window, origin);
  if (!grants) {
    const std::string line = "err " + sarvex::json_string(grants.error()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
  }

  ReplyBox box;
  sarvex::AppHandle app = sarvex::tools::dialog_app();  // the pickers show real dialogs
  sarvex::CommandCall call{
      .name = options->command,
      .args = std::move(args),
      .reply = sarvex::ReplyHandle([&box](sarvex::Reply reply) {
        std::lock_guard lock(box.mutex);
        box.reply = std::move(reply);
        box.ready.notify_one();
        sarvex::tools::reply_arrived();
      }),
      .app = &app,
  };
  // Only the program's commands have a body here: the host's calls are answered "not found".
  sarvex::dispatch_command(sarvex::program_commands(), std::move(call));
  std::unique_lock lock(box.mutex);
  sarvex::tools::wait_for_reply(lock, box.ready, [&] { return box.reply.has_value(); });
  std::string line = (box.reply->ok ? "ok " : "err ") + sarvex::reply_json(*box.reply) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** wargv) {
  sarvex::platform::use_binary_stdout();  // UTF-8 bytes and "\n" exactly as written
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i)
    argv.push_back(sarvex::text::utf16_to_utf8(reinterpret_cast<const char16_t*>(wargv[i])));
  return run(argv);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv, argv + argc)); }
#endif
