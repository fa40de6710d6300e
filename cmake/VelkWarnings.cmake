# Warnings for our own code only (JUCE's sources are compiled without them).
# -Wno-dangling-pointer is GCC's alone (clang builds the fuzz targets).
add_library(velk_warnings INTERFACE)
target_compile_options(velk_warnings INTERFACE
    -Wall -Wextra -Wno-unused-parameter $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer> -Wno-missing-field-initializers)
