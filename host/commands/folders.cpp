#include "commands/folders.h"

#include <algorithm>
#include <vector>

#include "platform/folders.h"
#include "text/lowercase.h"

namespace sarvex::commands {
namespace {

struct Listed {
  std::string lower;  // the sort key
  std::string name;
};

CommandResult system_failure(platform::SysError error) {
  return std::unexpected(platform::system_error_text(error));
}

}  // namespace

// The regular files of one folder whose lower-case names end with the lower-case `ext`, names
// beginning with a dot left out, sorted by their lower-case forms.
CommandResult list_dir(CommandCall& call) {
  auto path = take_string_arg(call, call.name, "path");
  if (!path) return std::unexpected(path.error());
  auto ext = take_string_arg(call, call.name, "ext");
  if (!ext) return std::unexpected(ext.error());
  const std::string lower_ext = text::to_lower(*ext);
  if (path->empty()) return system_failure(platform::SysError::of(platform::ErrorKind::not_found));

  std::vector<Listed> listed;
  std::string lower;  // one buffer for every name that is not kept
  auto visit = [&](std::string_view name, platform::FileType type) {
    if (name.starts_with('.') || !platform::is_regular_file(type)) return;
    if (!text::lower_form_ends_with(name, lower_ext, lower)) return;
    listed.push_back({std::move(lower), std::string(name)});
    lower = std::string();
  };
  if (auto listing = platform::for_each_entry(*path, visit); !listing) return system_failure(listing.error());

  // Byte order of UTF-8 is code-point order; equal keys keep the enumeration's order.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return a.lower < b.lower; });
  Json names = Json::array();
  names.get_ref<Json::array_t&>().reserve(listed.size());
  for (Listed& entry : listed) names.push_back(std::move(entry.name));
  return names;
}

// True only for a folder, links followed; every failure reads as false.
CommandResult dir_exists(CommandCall& call) {
  auto path = take_string_arg(call, call.name, "path");
  if (!path) return std::unexpected(path.error());
  const auto type = platform::file_type_followed(*path);
  return Json(type.has_value() && platform::is_folder(*type));
}

CommandResult create_dir(CommandCall& call) {
  auto path = take_string_arg(call, call.name, "path");
  if (!path) return std::unexpected(path.error());
  if (auto created = platform::create_folder_tree(*path); !created) return system_failure(created.error());
  return Json(nullptr);
}

}  // namespace sarvex::commands
