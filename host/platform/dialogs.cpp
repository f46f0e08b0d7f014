/*
 * Portable rules for file dialogs: which names a filter accepts and when a typed name gains an
 * extension. An open dialog's answer gains one only if that names an existing file.
 */
#include "platform/dialogs.h"

#include "text/lowercase.h"

namespace sarvex {

DialogOwner dialog_parent(DialogOwner owner, bool modal_to_main_window) {
  return modal_to_main_window ? owner : nullptr;
}

std::optional<std::string> default_extension(const DialogRequest& request) {
  if (request.filters.empty() || request.filters.front().extensions.empty()) return std::nullopt;
  const std::string& first = request.filters.front().extensions.front();
  // A wildcard is no extension: appending it would give "table.*".
  if (first.empty() || first == "*") return std::nullopt;
  return first;
}

std::vector<std::string> filter_patterns(const FileFilter& filter) {
  std::vector<std::string> patterns;
  for (const std::string& extension : filter.extensions) patterns.push_back(extension == "*" ? "*" : "*." + extension);
  return patterns;
}

bool filter_lists(const FileFilter& filter, std::string_view name) {
  std::string lower;
  for (const std::string& extension : filter.extensions) {
    if (extension == "*") return true;
    // The added dot makes "csv" match "a.csv" but not "acsv".
    if (text::lower_form_ends_with(name, "." + text::to_lower(extension), lower)) return true;
  }
  return false;
}

std::optional<std::string> name_with_extension(std::string_view name, std::string_view extension) {
  const auto slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  // Searching from index 1 ignores a leading dot: with "csv", ".notes" becomes ".notes.csv", while
  // "a.txt" and "dir/" give nothing.
  if (last.empty() || last.find('.', 1) != std::string_view::npos) return std::nullopt;
  return std::string(name) + "." + std::string(extension);
}

std::string open_dialog_answer(const std::string& typed, const std::optional<std::string>& extension,
                               bool (*is_file)(const std::string& path)) {
  if (!extension) return typed;
  auto with_extension = name_with_extension(typed, *extension);
  // The extended name is tried first, so "table" yields "table.csv" when that file exists, even
  // beside a file named "table".
  return with_extension && is_file(*with_extension) ? std::move(*with_extension) : typed;
}

}  // namespace sarvex
