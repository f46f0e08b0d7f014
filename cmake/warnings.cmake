# Warnings as errors, for the project's own targets only (third-party code keeps its own flags).
function(sarvex_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wno-missing-field-initializers -Werror)
  # GCC 12 reports false -Wrestrict overlaps inside std::string at -O3 (fixed in GCC 13).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(SARVEX_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(WIN32)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
    # Static runtime: the program must start on a machine without the mingw DLLs.
    # GCC 12's libstdc++.a also defines the C++23 inline type_info::operator==: keep one copy.
    target_link_options(${target} PRIVATE -static -Wl,--allow-multiple-definition)
  endif()
endfunction()
