# Writes a C++ source that holds binary images as byte arrays, for the built-in BIOS and
# demo cartridge. Run in script mode:
#   cmake -DOUT=file.cpp -DBIOS=bios.bin -DDEMO=demo.bin -P embed_images.cmake
function(embed_array name path out_var)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR size "${len} / 2")
  if(size EQUAL 0)
    message(FATAL_ERROR "${path} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the list into lines of 16 bytes.
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  set(${out_var} "alignas(4) const uint8_t ${name}[${size}] = {\n    ${bytes}\n};\n" PARENT_SCOPE)
endfunction()

embed_array(biosImage ${BIOS} bios_text)
embed_array(demoImage ${DEMO} demo_text)
set(text "// Generated at build time from the assembled BIOS and demo cartridge; do not edit.
#include \"core/builtin.h\"

namespace {
${bios_text}
${demo_text}
} // namespace

std::span<const uint8_t> builtinBios() {
  return {biosImage, sizeof biosImage};
}

std::span<const uint8_t> builtinDemoRom() {
  return {demoImage, sizeof demoImage};
}
")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
