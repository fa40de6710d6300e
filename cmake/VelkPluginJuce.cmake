# One copy of JUCE for the VST3 plug-ins (VELK VANTOR, VELK TORVIK and the
# test plug-in), compiled once with the plug-in settings rather than once in
# each plug-in. A plug-in compiles only its own sources and JUCE's VST3
# client wrapper, which needs the plug-in's name and codes. Like each
# plug-in's own copy before, it is built for a VST3 plug-in, never a
# standalone program, and its symbols stay hidden inside the bundle.
set(VELK_PLUGIN_JUCE_DEFINITIONS
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_USE_XRENDER=0)

add_library(velk_plugin_juce STATIC)
target_link_libraries(velk_plugin_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        PkgConfig::VELK_SYSLIBS
        juce::juce_recommended_config_flags)
target_compile_definitions(velk_plugin_juce PUBLIC ${VELK_PLUGIN_JUCE_DEFINITIONS})
# What juce_add_plugin gives the JUCE it compiles for a VST3-only plug-in.
target_compile_definitions(velk_plugin_juce PRIVATE
    JUCE_STANDALONE_APPLICATION=0
    JUCE_SHARED_CODE=1
    JucePlugin_Build_VST=0
    JucePlugin_Build_VST3=1
    JucePlugin_Build_AU=0
    JucePlugin_Build_AUv3=0
    JucePlugin_Build_AAX=0
    JucePlugin_Build_Standalone=0
    JucePlugin_Build_Unity=0
    JucePlugin_Build_LV2=0
    JucePlugin_Enable_ARA=0
    JucePlugin_Enable_IAA=0)
set_target_properties(velk_plugin_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
target_compile_options(velk_plugin_juce PRIVATE -w)

# The module headers and settings for the plug-ins' own code, without the
# plug-in settings above: juce_add_plugin gives each plug-in its own.
target_include_directories(velk_plugin_juce INTERFACE
    $<TARGET_PROPERTY:velk_plugin_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(velk_plugin_juce INTERFACE
    "$<FILTER:$<TARGET_PROPERTY:velk_plugin_juce,COMPILE_DEFINITIONS>,EXCLUDE,^(JucePlugin_|JUCE_STANDALONE_APPLICATION|JUCE_SHARED_CODE)>")
