// Runs another program of the build (sarvex-call) with a command line of the test's choosing and
// captures what it prints, so that commands reading the process's own command line are tested
// as a person starting the program uses them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "text/utf.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
extern char** environ;
#endif

namespace sarvex::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string out;  // standard output; standard error is dropped
};

// Environment changes for the child: a value, or nullopt to remove the variable.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A program of the build by the path CMake gives; under Wine the Unix root is drive Z:.
inline std::string program_in_build(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
  path = "Z:" + path;
#endif
  return path;
}

#ifdef _WIN32

// One argument quoted so that the usual Windows rules give it back unchanged.
inline std::u16string quote_win32_argument(std::u16string_view argument) {
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');
  return out + u"\"";
}

// Runs `program` with the command line exactly as given, in `folder`.
inline ProgramRun run_command_line(const std::string& program, const std::u16string& command_line,
                                   const std::string& folder) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  CreatePipe(&read_end, &write_end, &inherit, 0);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device;
  startup.hStdOutput = write_end;
  startup.hStdError = null_device;
  PROCESS_INFORMATION process{};
  const std::u16string wide_program = text::utf8_to_utf16(program);
  const std::u16string wide_folder = text::utf8_to_utf16(folder);
  std::u16string line = command_line;  // CreateProcessW may write into it
  ProgramRun run;
  if (CreateProcessW(reinterpret_cast<const wchar_t*>(wide_program.c_str()), reinterpret_cast<wchar_t*>(line.data()),
                     nullptr, nullptr, TRUE, 0, nullptr, reinterpret_cast<const wchar_t*>(wide_folder.c_str()),
                     &startup, &process)) {
    CloseHandle(write_end);
    write_end = nullptr;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) run.out.append(buffer, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exit_code = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  if (write_end) CloseHandle(write_end);
  CloseHandle(read_end);
  CloseHandle(null_device);
  return run;
}

inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& folder, const EnvChanges& = {}) {
  std::u16string line = quote_win32_argument(text::utf8_to_utf16(program));
  for (const std::string& argument : arguments) line += u" " + quote_win32_argument(text::utf8_to_utf16(argument));
  return run_command_line(program, line, folder);
}

#else

inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& folder, const EnvChanges& env_changes = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool changed = false;
    for (const auto& change : env_changes) changed |= entry.starts_with(change.first + "=");
    if (!changed) env.push_back(entry);
  }
  for (const auto& [name, value] : env_changes)
    if (value) env.push_back(name + "=" + *value);
  std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  ProgramRun run;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(pipe_ends[0]);
  return run;
}

#endif

}  // namespace sarvex::testing
