# Turns one JavaScript file into a C++ header at build time, so that the host's scripts stay in
# .js files: cmake -DINPUT=file.js -DOUTPUT=file.h -DNAME=identifier -P embed_script.cmake
# The header defines sarvex::scripts::NAME, a std::string_view of the file's bytes as they are.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REPEAT "[0-9a-f][0-9a-f]" 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Made at build time from ${source}; edit that file instead.
#pragma once

#include <string_view>

namespace sarvex::scripts {

inline constexpr char ${NAME}_bytes[${size} + 1] = {
    ${bytes}'\\0'};
inline constexpr std::string_view ${NAME}{${NAME}_bytes, ${size}};

}  // namespace sarvex::scripts
")
# Unchanged output keeps its time stamp: nothing that includes it is compiled again.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
