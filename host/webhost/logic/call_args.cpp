#include "webhost/logic/call_args.h"

#include "bridge/json.h"

namespace sarvex::webhost {

std::expected<CallArgs, std::string> call_args_of(std::string_view payload, bool bytes) {
  if (bytes) return CallArgs{Bytes{std::string(payload)}};
  auto parsed = parse_json(payload.empty() ? std::string_view("{}") : payload);
  if (!parsed) return std::unexpected("invalid JSON arguments: " + parsed.error());
  return CallArgs{std::move(*parsed)};
}

}  // namespace sarvex::webhost
