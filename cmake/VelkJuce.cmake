# JUCE, compiled once into one static library that the console program and
# every test executable link. The VST3 plug-ins share another copy built with
# the plug-in settings (cmake/VelkPluginJuce.cmake).

pkg_check_modules(VELK_SYSLIBS REQUIRED IMPORTED_TARGET zlib libpng libjpeg freetype2 fontconfig alsa)

set(VELK_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_USE_XSHM=1
    JUCE_USE_XRENDER=0
    JUCE_USE_XINERAMA=1
    JUCE_USE_XRANDR=1
    JUCE_USE_XCURSOR=1)

add_library(velk_juce STATIC)
target_link_libraries(velk_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_cryptography
        juce::juce_dsp
        juce::juce_osc
    PUBLIC
        PkgConfig::VELK_SYSLIBS
        juce::juce_recommended_config_flags
        juce::juce_recommended_lto_flags
        pthread dl rt)
target_compile_definitions(velk_juce PUBLIC ${VELK_JUCE_DEFINITIONS})
# Patchbays show the JACK client by this name (JUCE's default is "JUCEJack").
# Only the audio-devices module reads it, so only that file gets it.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp
    TARGET_DIRECTORY velk_juce
    PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"VELK KORVAN\"")
# File choosers stay JUCE's own: the native ones on Linux run "which", zenity
# or kdialog by fork, and a fork of the console's large process stalls its
# audio thread. Only the GUI module reads the setting.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp
    TARGET_DIRECTORY velk_juce
    PROPERTIES COMPILE_DEFINITIONS "JUCE_DISABLE_NATIVE_FILECHOOSERS=1")
target_compile_options(velk_juce PRIVATE -w)

# Re-export what the module targets give their consumers, so code that links
# velk_juce sees the same headers and settings without recompiling JUCE.
target_include_directories(velk_juce INTERFACE
    $<TARGET_PROPERTY:velk_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(velk_juce INTERFACE
    $<TARGET_PROPERTY:velk_juce,COMPILE_DEFINITIONS>)

# The fuzz targets reach JUCE's parsers of outside input in juce_core (JSON,
# XML), juce_data_structures, juce_audio_basics (MIDI), juce_osc and
# juce_audio_processors (the known plug-in list); those stay instrumented. The
# other modules are there only because the console's libraries link them, and
# no fuzz input reaches them: compiled without the sanitizers and the fuzzer's
# coverage they take about a third of the time.
if(VELK_FUZZ)
    foreach(unit
            juce_events/juce_events.cpp
            juce_graphics/juce_graphics.cpp
            juce_gui_basics/juce_gui_basics.cpp
            juce_gui_extra/juce_gui_extra.cpp
            juce_audio_devices/juce_audio_devices.cpp
            juce_audio_formats/juce_audio_formats.cpp
            juce_audio_processors/juce_audio_processors_lv2_libs.cpp
            juce_audio_utils/juce_audio_utils.cpp
            juce_cryptography/juce_cryptography.cpp
            juce_dsp/juce_dsp.cpp)
        set_property(SOURCE ${JUCE_MODULES_DIR}/${unit} TARGET_DIRECTORY velk_juce
            APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=all)
    endforeach()
endif()
