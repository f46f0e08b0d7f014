// Host-side cost of read_text_file and write_text_file on 64 MiB of CSV-like text, against a plain
// read and a plain write of the same file in the same run.
//
// Host cost = decoding the arguments from their JSON text, the command, and the reply as the JSON
// bytes handed to the transport.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench_util.h"
#include "commands/dispatch.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

constexpr std::size_t kSize = 64u << 20;
constexpr int kRuns = 7;

// Spreadsheet-like rows: dates, numbers, accented names, CJK and emoji, quoted fields with commas
// and doubled quotes, and a share of tab-separated rows.
std::string csv_like_text() {
  const char* names[] = {"Zoë Ångström", "Jürgen Groß", "Ana Núñez", "Çelik Ödemiş", "Łukasz Żak", "Ольга"};
  const char* cities[] = {"Paris", "東京", "São Paulo", "Reykjavík", "Zürich", "Kraków"};
  const char* notes[] = {"ok", "\"a, b\"", "\"say \"\"hi\"\"\"", "😀 done", "à revoir", "n/a"};
  std::mt19937 rng(7);
  std::string text;
  text.reserve(kSize + 256);
  char row[256];
  for (unsigned id = 1; text.size() < kSize; ++id) {
    const char sep = id % 5 == 0 ? '\t' : ',';
    std::snprintf(row, sizeof row, "%u%c2026-%02u-%02u%c%s%c%s%c\"%u,%02u €\"%c%s\r\n", id, sep,
                  1 + unsigned(rng() % 12), 1 + unsigned(rng() % 28), sep, names[rng() % 6], sep,
                  cities[rng() % 6], sep, unsigned(rng() % 10000), unsigned(rng() % 100), sep,
                  notes[rng() % 6]);
    text += row;
  }
  return text;
}

void plain_read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::string data(kSize + 64, '\0');
  std::size_t used = 0;
  ssize_t got;
  while ((got = ::read(fd, data.data() + used, data.size() - used)) > 0) used += static_cast<std::size_t>(got);
  ::close(fd);
  data.resize(used);
}

void plain_write(const std::string& path, const std::string& text, bool sync = false) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  std::size_t done = 0;
  while (done < text.size()) done += static_cast<std::size_t>(::write(fd, text.data() + done, text.size() - done));
  if (sync) ::fdatasync(fd);
  ::close(fd);
}

// One call as the bridge makes it: arguments from their JSON text, the reply's JSON bytes kept.
std::size_t host_call(const char* name, const std::string& args_json) {
  std::size_t reply_bytes = 0;
  sarvex::CommandCall call{
      .name = name,
      .args = *sarvex::parse_json(args_json),
      .reply = sarvex::ReplyHandle([&](sarvex::Reply reply) {
        if (!reply.ok) std::fprintf(stderr, "%s failed: %.200s\n", name, reply.json.c_str());
        reply_bytes = reply.json.size();  // raw text for a string value, else JSON text
      }),
  };
  sarvex::dispatch_command(sarvex::program_commands(), std::move(call));
  return reply_bytes;
}

}  // namespace

int main() {
  sarvex::platform::prepare_process();
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("sarvex-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The journal of writes in flight in a folder of the run's own, on the same disk as the file.
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  const std::string path = (dir / "table.csv").string();
  const std::string text = csv_like_text();
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::close(fd);
    plain_write(path, text);
  }

  const std::string read_args = sarvex::to_json_text(sarvex::Json{{"path", path}});
  std::string write_args = "{\"path\":" + sarvex::json_string(path) + ",\"content\":";
  sarvex::append_json_string(write_args, text);
  write_args += "}";

  const auto share = [&](auto pred) {
    return 100.0 * static_cast<double>(std::count_if(text.begin(), text.end(), pred)) / static_cast<double>(text.size());
  };
  std::printf("64 MiB of CSV-like UTF-8 text: %zu bytes (%zu as JSON), %.1f%% quotes, %.1f%% tabs, "
              "%.1f%% non-ASCII bytes; median of %d runs\n",
              text.size(), write_args.size(), share([](char c) { return c == '"'; }),
              share([](char c) { return c == '\t'; }),
              share([](char c) { return (c & 0x80) != 0; }), kRuns);
  // Interleaved so that both sides see the same machine load.
  const double base_read = sarvex::bench::median_ms(kRuns, [&] { plain_read(path); });
  const double host_read = sarvex::bench::median_ms(kRuns, [&] { host_call("read_text_file", read_args); });
  const double base_write = sarvex::bench::median_ms(kRuns, [&] { plain_write(path, text); });
  const double host_write = sarvex::bench::median_ms(kRuns, [&] { host_call("write_text_file", write_args); });
  // The same with the journal entry flushed before the target changes and the target before the
  // entry goes (what a power cut needs), against a plain write that flushes once.
  sarvex::platform::set_flush_for_power_loss(true);
  const double base_write_synced = sarvex::bench::median_ms(kRuns, [&] { plain_write(path, text, true); });
  const double host_write_flushed = sarvex::bench::median_ms(kRuns, [&] { host_call("write_text_file", write_args); });
  sarvex::platform::set_flush_for_power_loss(false);
  sarvex::bench::print_ratio("read_text_file vs plain read", host_read, base_read, 2.0);
  sarvex::bench::print_ratio("write_text_file (crash-safe) vs plain write", host_write, base_write, 3.0);
  sarvex::bench::print_ratio("write_text_file (flushed) vs plain write", host_write_flushed, base_write, 3.0);
  sarvex::bench::print_ratio("write_text_file (flushed) vs write + fsync", host_write_flushed, base_write_synced, 3.0);

  fs::remove_all(dir);
  return 0;
}
