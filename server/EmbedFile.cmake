# Writes a C++ source that holds the bytes of INPUT as the array NAME.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," array "${bytes}")
file(WRITE ${OUTPUT} "#include <cstddef>\nextern const char ${NAME}[] = {${array} 0};\nextern const std::size_t ${NAME}Size = ${size};\n")
