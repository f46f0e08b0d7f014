#include "webhost/logic/call_order.h"

namespace sarvex::webhost {

CallOrder::Ticket CallOrder::arrive(const std::string& caller) { return lines_[caller].next++; }

void CallOrder::ready(const std::string& caller, Ticket ticket, Run run) {
  Line& line = lines_[caller];
  line.ready.emplace(ticket, std::move(run));
  // A run may itself make calls arrive or become ready (a reply that settles at once); the loop
  // re-reads the line each time and takes each call out before it runs it.
  while (true) {
    auto& current = lines_[caller];
    const auto first = current.ready.find(current.front);
    if (first == current.ready.end()) break;
    Run next = std::move(first->second);
    current.ready.erase(first);
    ++current.front;
    next();
  }
  const auto done = lines_.find(caller);
  if (done != lines_.end() && done->second.front == done->second.next) lines_.erase(done);
}

std::size_t CallOrder::waiting() const {
  std::size_t count = 0;
  for (const auto& [caller, line] : lines_) count += line.next - line.front;
  return count;
}

}  // namespace sarvex::webhost
