# Turns the sample files into a C++ source of byte arrays, so the simulator needs no files at run time.
# Called with -DOUTPUT=<file.cpp> -DINPUTS=<path|path|...>.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(text "// Generated from tools/scanner_sim/samples by embed_samples.cmake; do not edit.\n")
string(APPEND text "#include <cstddef>\n\nnamespace scanner_sim::samples {\n")
foreach(path IN LISTS inputs)
  get_filename_component(name "${path}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" id)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # 16 bytes a line, then each pair of hex digits becomes one array element.
  string(REGEX REPLACE "(................................)" "\\1\n" lines "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${lines}")
  string(APPEND text "\nextern const unsigned char ${id}[] = {\n${bytes}};\n")
  string(APPEND text "extern const std::size_t ${id}_size = ${size};\n")
endforeach()
string(APPEND text "\n} // namespace scanner_sim::samples\n")
file(WRITE "${OUTPUT}" "${text}")
