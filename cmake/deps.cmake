# Third-party dependencies, found the same way in both lanes.

# nlohmann/json is header-only. The cross lane cannot search /usr/include (it would pick up glibc
# headers), so the json headers alone are exposed through a folder of their own.
set(SARVEX_JSON_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${SARVEX_JSON_INCLUDE})
if(NOT EXISTS ${SARVEX_JSON_INCLUDE}/nlohmann)
  if(NOT EXISTS /usr/include/nlohmann/json.hpp)
    message(FATAL_ERROR "nlohmann/json not found: install nlohmann-json3-dev")
  endif()
  file(CREATE_LINK /usr/include/nlohmann ${SARVEX_JSON_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(sarvex_json_headers INTERFACE)
target_include_directories(sarvex_json_headers SYSTEM INTERFACE ${SARVEX_JSON_INCLUDE})

# The Windows release lane reads its program back with a GoogleTest program of its own.
if(SARVEX_BUILD_TESTS OR (WIN32 AND SARVEX_TEST_PACKAGE))
  if(CMAKE_CROSSCOMPILING)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

if(CMAKE_CROSSCOMPILING)
  set(SARVEX_BUILD_BENCH OFF CACHE BOOL "" FORCE)
endif()
