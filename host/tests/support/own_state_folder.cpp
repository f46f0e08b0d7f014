// Every test process keeps the journal of writes in flight in a state folder of its own, never
// in the user's, and sets old content aside in a documents folder of its own: set before any test
// runs, and inherited by the programs the tests start. (Windows: the Documents known folder is the
// test prefix's own.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

class OwnStateFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_.emplace();
#ifdef _WIN32
    SetEnvironmentVariableW(L"LOCALAPPDATA", folder_->path().wstring().c_str());
#else
    ::setenv("XDG_STATE_HOME", folder_->text().c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", folder_->text("Documents").c_str(), 1);
#endif
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::optional<sarvex::testing::TempDir> folder_;
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new OwnStateFolder);

}  // namespace
