// Apart from calls.cpp: only the programs that compile their configuration link it.
#include <cstdio>
#include <cstdlib>

#include "config.h"
#include "program/calls.h"

namespace sarvex::program {

const access::AccessTable& access_table() {
  static const access::AccessTable table = [] {
    auto resolved = make_access_table(make_host_config().site);
    if (!resolved) {
      // The rules are constants of the build: this is a defect of the build, caught by the tests.
      std::fprintf(stderr, "sarvex: the access rules do not resolve: %s\n", resolved.error().c_str());
      std::abort();
    }
    return std::move(*resolved);
  }();
  return table;
}

}  // namespace sarvex::program
