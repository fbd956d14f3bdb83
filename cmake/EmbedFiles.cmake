# Turns files into a C++ source of byte arrays, run at build time:
#   cmake -DOUTPUT=assets.cpp -DHEADER=web/web_assets.h -DBASE=dir -DFILES="a.html;b.js" -P EmbedFiles.cmake
# Each file becomes an Asset {"/a.html", bytes}; the header declares Asset and kAssets.
cmake_minimum_required(VERSION 3.25)
set(source "// Generated from ${BASE} by cmake/EmbedFiles.cmake: do not edit.\n#include \"${HEADER}\"\n\nnamespace leader_sim::web {\nnamespace {\n")
set(table "")
set(index 0)
foreach(file IN LISTS FILES)
  file(READ "${BASE}/${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 32 bytes keep the generated file readable by tools.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n    " bytes "${bytes}")
  string(APPEND source "constexpr unsigned char kFile${index}[] = {\n    ${bytes}0x00};\n")
  string(APPEND table "    {\"/${file}\", std::string_view(reinterpret_cast<const char*>(kFile${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND source "}  // namespace\n\nconst Asset kAssets[] = {\n${table}};\nconst size_t kAssetCount = ${index};\n\n}  // namespace leader_sim::web\n")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
