// The identity that the build writes outside the program (desktop entry, AppStream metainfo,
// Windows resources, Debian package: cmake/identity.cmake and the project version) must be the
// program's own configuration.
#include <gtest/gtest.h>

#include "config.h"

TEST(Identity, TheBuildWritesTheProgramsOwnIdentity) {
  const sarvex::HostConfig config = sarvex::make_host_config();
  EXPECT_EQ(config.product_name, SARVEX_BUILD_PRODUCT_NAME);
  EXPECT_EQ(config.description, SARVEX_BUILD_DESCRIPTION);
  EXPECT_EQ(config.version, SARVEX_BUILD_VERSION);
  EXPECT_EQ(config.package_name, SARVEX_BUILD_PROGRAM);
}
