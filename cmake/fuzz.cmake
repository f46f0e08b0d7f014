# The fuzzing build: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer on every
# target of the project, so the fuzzers see coverage of the core and not only of their own code.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "SARVEX_FUZZ needs clang (the fuzz preset uses clang++-16)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# clang 16 reports C++20 concepts as 201907, and libstdc++ 12 then hides std::expected, although
# this clang implements everything that header uses.
add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
