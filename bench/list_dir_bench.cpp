// list_dir through dispatch_command on a folder of 100,000 files, a tenth of them ending in
// ".md", against a bare readdir loop over the same folder in the same run.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "bench_util.h"
#include "commands/dispatch.h"

namespace {

constexpr int kFiles = 100'000;

std::string make_folder() {
  const std::string folder = "/tmp/sarvex-list-dir-bench-" + std::to_string(::getpid());
  std::filesystem::create_directory(folder);
  char name[64];
  for (int i = 0; i < kFiles; ++i) {
    // Indexes divisible by 10 get ".MD", which makes 10,000 of the 100,000 names. The request in
    // list_dir asks for ".md", so the suffix on disk and the one asked for differ in case.
    std::snprintf(name, sizeof name, "/Note %06d%s", i, i % 10 == 0 ? ".MD" : ".txt");
    const int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  return folder;
}

// Counts "." and ".." too, so a full folder gives 100,002. Looking at the first byte of d_name
// makes the loop touch each entry's name.
std::size_t bare_readdir(const std::string& folder) {
  std::size_t count = 0;
  DIR* dir = ::opendir(folder.c_str());
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '\0';
  ::closedir(dir);
  return count;
}

// The reply handle writes into a local of this function, so the command must reply before
// dispatch_command returns. A missing or failed reply counts as 0 bytes.
std::size_t list_dir(const std::string& folder) {
  std::optional<sarvex::Reply> reply;
  sarvex::CommandCall call{.name = "list_dir",
                           .args = sarvex::CallArgs{sarvex::Json{{"path", folder}, {"ext", ".md"}}},
                           .reply = sarvex::ReplyHandle([&reply](sarvex::Reply r) { reply = std::move(r); })};
  sarvex::dispatch_command(sarvex::program_commands(), std::move(call));
  return reply && reply->ok ? reply->json.size() : 0;
}

}  // namespace

int main() {
  const std::string folder = make_folder();
  // The sum is carried through the timed runs and decides the exit code, so the results of the
  // calls stay in use.
  std::size_t sink = bare_readdir(folder) + list_dir(folder);  // warm the caches
  const double baseline = sarvex::bench::median_ms(15, [&] { sink += bare_readdir(folder); });
  const double measured = sarvex::bench::median_ms(15, [&] { sink += list_dir(folder); });
  // An extra call outside the timing; 0 bytes here means that list_dir failed.
  std::printf("reply of %zu bytes\n", list_dir(folder));
  sarvex::bench::print_ratio("list_dir, 100,000 files, 10,000 listed", measured, baseline, 1.5);
  std::filesystem::remove_all(folder);
  return sink == 0;
}
