#include "webhost/logic/call_args.h"

#include "bridge/json.h"

namespace sarvex::webhost {
namespace {

std::expected<CallArgs, std::string> json_args(std::expected<Json, std::string> parsed) {
  if (!parsed) return std::unexpected("invalid JSON arguments: " + parsed.error());
  return CallArgs{std::move(*parsed)};
}

}  // namespace

std::expected<CallArgs, std::string> call_args_of(std::string_view payload, bool bytes) {
  if (bytes) return CallArgs{Bytes{std::string(payload)}};
  // A call without a body is parsed as {}, since empty text is not valid JSON.
  return json_args(parse_json(payload.empty() ? std::string_view("{}") : payload));
}

std::expected<CallArgs, std::string> call_args_with_texts(std::string_view json, std::string_view texts,
                                                          TextViews& shared) {
  return json_args(parse_json_with_texts(json, texts, &shared));
}

}  // namespace sarvex::webhost
