# Writes OUTPUT, a source file holding the bytes of INPUT (a PEM bundle) as
# the body of root_certificates().
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
if(length EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"client/root_certificates.hpp\"

namespace tarnhold {
namespace {
constexpr unsigned char bundle[] = {${bytes}};
}  // namespace

std::string_view root_certificates() {
  return {reinterpret_cast<const char*>(bundle), sizeof bundle};
}

}  // namespace tarnhold
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
