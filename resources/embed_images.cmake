# cmake -DOUTPUT=file.c -DIMAGES="136=path;133=path;129=path" -P embed_images.cmake
# The firmware images as C arrays, for toolchains whose assembler cannot include a binary file
# (WebAssembly): rx300_image_ID[] and its length, rx300_image_ID_size.
file(WRITE ${OUTPUT}.tmp "/* The three firmware images, embedded as read-only data. */\n")
string(REPEAT "0x..," 16 _line)
foreach(entry ${IMAGES})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 id)
    list(GET pair 1 path)
    file(READ ${path} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Lines of 16 bytes, so that no tool meets one enormous line.
    string(REGEX REPLACE "(${_line})" "\\1\n" bytes "${bytes}")
    file(APPEND ${OUTPUT}.tmp
        "__attribute__((aligned(16))) const unsigned char rx300_image_${id}[] = {\n${bytes}};\n"
        "const unsigned long rx300_image_${id}_size = sizeof rx300_image_${id};\n")
endforeach()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
