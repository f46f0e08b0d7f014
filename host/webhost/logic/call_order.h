// Calls are dispatched in the order they arrived, although their bodies are read asynchronously
// and a small body is read before a large one that came first. Each caller has its own line, so a
// slow read holds up only the calls made after it by the same caller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace sarvex::webhost {

class CallOrder {
 public:
  using Ticket = std::uint64_t;
  using Run = std::move_only_function<void()>;

  // Takes a place in `caller`'s line when a call arrives, before its body is read.
  Ticket arrive(const std::string& caller);

  // The call of `ticket` is ready to run: runs it, and every later ready call of the same caller,
  // as soon as every call that arrived before it has run.
  void ready(const std::string& caller, Ticket ticket, Run run);

  // Calls that arrived and have not run yet, over all callers.
  std::size_t waiting() const;

 private:
  struct Line {
    Ticket next = 0;                // the ticket the next arrival gets
    Ticket front = 0;               // the ticket that runs next
    std::map<Ticket, Run> ready;    // read, waiting for an earlier call
  };
  std::map<std::string, Line> lines_;
};

}  // namespace sarvex::webhost
