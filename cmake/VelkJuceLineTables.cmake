# JUCE's own sources (the shared library's and each plug-in's copy) are
# compiled with line tables only: stack traces, perf and sanitizer reports
# keep file and line, and the compile of these large translation units takes
# about a third less time than with full debug information.
file(GLOB velk_juce_unit_sources
    ${JUCE_MODULES_DIR}/juce_*/juce_*.cpp
    ${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_*.cpp)

# Source properties belong to the folder that defines a target.
set(velk_juce_unit_dirs)
foreach(target velk_juce velk_vantor velk_torvik VelkTestPlugin)
    if(TARGET ${target})
        get_target_property(dir ${target} SOURCE_DIR)
        list(APPEND velk_juce_unit_dirs ${dir})
    endif()
endforeach()
list(REMOVE_DUPLICATES velk_juce_unit_dirs)

foreach(dir ${velk_juce_unit_dirs})
    set_property(SOURCE ${velk_juce_unit_sources} DIRECTORY ${dir} APPEND PROPERTY COMPILE_OPTIONS -g1)
endforeach()
