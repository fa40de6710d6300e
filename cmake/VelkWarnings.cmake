# Warnings for our own code only (JUCE's sources are compiled without them).
add_library(velk_warnings INTERFACE)
target_compile_options(velk_warnings INTERFACE
    -Wall -Wextra -Wno-unused-parameter -Wno-dangling-pointer -Wno-missing-field-initializers)
