# cmake -DOUT=<file.cpp> -DHEADER=<include> -DNAMESPACE=<ns> -DFUNCTION=<name>
#       -DENTRIES=<key>=<file>|<key>=<file>... -P GenerateEmbedded.cmake
# Writes a C++ translation unit that defines
#   std::string_view <ns>::<FUNCTION>(std::string_view key)
# returning the exact bytes of the file named for key, and an empty view for any other key.
# The files stay ordinary files in the source tree, where a reader and the linters see them.
string(REPLACE "|" ";" entries "${ENTRIES}")

set(arrays "")
set(lookups "")
set(index 0)
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "=" at)
  string(SUBSTRING "${entry}" 0 ${at} key)
  math(EXPR rest "${at} + 1")
  string(SUBSTRING "${entry}" ${rest} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR len "${hex_len} / 2")
  string(REGEX REPLACE "(..)" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char kFile${index}[] = {${bytes} '\\0'};\n")
  string(APPEND lookups "  if (key == \"${key}\") return {kFile${index}, ${len}};\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUT}.tmp" "// Generated at build time. Do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {
${arrays}}  // namespace

std::string_view ${FUNCTION}(std::string_view key) {
${lookups}  return {};
}

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
