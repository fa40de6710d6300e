# Writes the phone page, its manifest and logo into one C++ source as byte
# arrays, so the console serves exactly the files kept in this folder.
# Run as: cmake -DWEB_DIR=... -DOUTPUT=... -P EmbedWebFiles.cmake
set(text "// Generated from console/remote/web at build time; edit those files instead.\n#include <cstddef>\n\nnamespace RemotePageData\n{\n")
foreach(entry "page;index.html" "manifest;manifest.webmanifest" "logo;logo.svg")
    list(GET entry 0 name)
    list(GET entry 1 file)
    file(READ "${WEB_DIR}/${file}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
    string(APPEND text "extern const unsigned char ${name}[] = {\n${bytes}0};\nextern const std::size_t ${name}Size = ${size};\n\n")
endforeach()
string(APPEND text "} // namespace RemotePageData\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
