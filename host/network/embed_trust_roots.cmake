# Generates the source of trust_roots::builtin(): the PEM certificates of every *.crt file in
# ROOTS_DIR (sorted by name, so that builds are reproducible) as one byte array.
#   cmake -DROOTS_DIR=<folder> -DOUTPUT=<file.cpp> -P embed_trust_roots.cmake
file(GLOB certificates LIST_DIRECTORIES false "${ROOTS_DIR}/*.crt")
list(SORT certificates)
list(LENGTH certificates count)
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificates (*.crt) in ${ROOTS_DIR}")
endif()

set(hex "")
foreach(certificate IN LISTS certificates)
  file(READ "${certificate}" content HEX)
  # Each file ends its PEM block with a line break; add one where a file lacks it.
  string(APPEND hex "${content}")
  if(NOT content MATCHES "0a$")
    string(APPEND hex "0a")
  endif()
endforeach()

string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")

file(WRITE "${OUTPUT}.tmp" "// Generated from the root certificates in ${ROOTS_DIR}; do not edit.
#include \"host/network/trust_roots.h\"

namespace trust_roots {
namespace {

// ${count} certificates.
const unsigned char kRoots[${size}] = {
${bytes}
};

}  // namespace

std::string_view builtin() { return {reinterpret_cast<const char*>(kRoots), sizeof kRoots}; }

}  // namespace trust_roots
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
