# cmake (-DLIBRARY=<file> | -DDIGEST=<hex>) -DSYMBOL=<namespace>::<name> -DOUTPUT=<source>
#       -P library_digest.cmake
# Writes a source that defines SYMBOL as the lower-case hexadecimal SHA-256 of LIBRARY (or as
# DIGEST). The file is rewritten only when the text changed, so an unchanged library recompiles
# nothing.
if(DEFINED DIGEST)
  set(digest "${DIGEST}")
else()
  file(SHA256 "${LIBRARY}" digest)
endif()
string(TOLOWER "${digest}" digest)
if(NOT digest MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "not a SHA-256 digest: ${digest}")
endif()
string(LENGTH "${digest}" length)
if(NOT length EQUAL 64)
  message(FATAL_ERROR "not a SHA-256 digest: ${digest}")
endif()
string(REGEX MATCH "^(.*)::([^:]+)$" _ "${SYMBOL}")
set(namespace "${CMAKE_MATCH_1}")
set(name "${CMAKE_MATCH_2}")
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT
"// Written by the build.
namespace ${namespace} {
extern const char ${name}[];
const char ${name}[] = \"${digest}\";
}  // namespace ${namespace}
")
