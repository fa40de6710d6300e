# Precompiled JUCE (and GoogleTest) headers for everything built on velk_juce.
# Parsing JUCE's module headers is most of the time of each of our own
# translation units, so they are compiled once per build and every target that
# links velk_juce reuses them: one header for libraries (-fPIC), one for
# executables (-fPIE) and one for the test programs (-fPIE, their -O1 and
# GoogleTest); GCC refuses a header compiled with the other PIC setting.
# Included at the end of the top-level CMakeLists, so that targets added in
# any folder get it without a line of their own.
# GCC quietly parses the headers again where the precompiled one does not fit
# (-Winvalid-pch says so); clang stops with an error instead. Sources with
# options of their own go without (see below).
option(VELK_PCH "Precompile JUCE's and GoogleTest's headers" ON)
if(NOT VELK_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    return()
endif()

# The same targets compile their sources in batches of VELK_UNITY_BATCH, one
# compiler run each: loading the header and instantiating JUCE's templates
# once per batch, not once per file. Names at file scope (anonymous
# namespaces, statics) must then differ between the files of one target; a
# file that cannot share gets SKIP_UNITY_BUILD_INCLUSION.
option(VELK_UNITY "Compile each target's sources in batches" ON)
set(VELK_UNITY_BATCH 8 CACHE STRING "Sources per batch with VELK_UNITY")

# Files whose file-scope names clash with another file of their target: each
# is compiled on its own. A new clash shows as "redefinition of ...
# {anonymous}::..." in a unity_*.cxx; rename the helper or add the file here.
set(velk_unity_alone
    console/ui/plugins/ConsoleClipboard.cpp
    console/ui/headamp/ConsoleHeadAmp.cpp
    console/ui/headamp/ConsoleHeadAmpPages.cpp
    console/ui/headamp/ConsoleHeadAmpRecall.cpp
    console/ui/midi/ConsoleMidiActions.cpp
    console/ui/midi/ConsoleMidiEditor.cpp
    console/ui/midi/ConsoleMidiFeedback.cpp
    console/ui/remote/ConsoleRemotePage.cpp
    console/ui/midi/GenericMidiTablePage.cpp
    console/ui/text/PopupMenus.cpp
    plugins/eq/VantorCascadePipeline.cpp
    tests/compressor/CoreAccuracyTest.cpp
    tests/compressor/TorvikSignalPathTest.cpp
    tests/engine/BlockOpsTest.cpp
    tests/engine/SignalPathTest.cpp
    tests/eq/ProcessorTest.cpp
    tests/lan/LanBridgeTest.cpp)
list(TRANSFORM velk_unity_alone PREPEND ${CMAKE_SOURCE_DIR}/)

set(velk_pch_headers
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_devices/juce_audio_devices.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_processors/juce_audio_processors.h>
    <juce_osc/juce_osc.h>)

set(velk_pch_source ${CMAKE_BINARY_DIR}/velk_pch_anchor.cpp)
if(NOT EXISTS ${velk_pch_source})
    file(WRITE ${velk_pch_source} "// Only here to compile the precompiled headers.\n")
endif()

add_library(velk_pch_lib OBJECT ${velk_pch_source})
target_link_libraries(velk_pch_lib PRIVATE velk_juce)
target_precompile_headers(velk_pch_lib PRIVATE ${velk_pch_headers})

# Executables compile with -fPIE: an object library without PIC, given it by hand.
add_library(velk_pch_exe OBJECT ${velk_pch_source})
set_target_properties(velk_pch_exe PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_options(velk_pch_exe PRIVATE -fPIE)
target_link_libraries(velk_pch_exe PRIVATE velk_juce)
target_precompile_headers(velk_pch_exe PRIVATE ${velk_pch_headers})

# The test programs (they link velk_test_support) compile with its options
# (-O1, GoogleTest's): GCC would carry a header's -O2 into their inline
# functions.
if(TARGET velk_test_support)
    add_library(velk_pch_test OBJECT ${velk_pch_source})
    set_target_properties(velk_pch_test PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(velk_pch_test PRIVATE -fPIE)
    target_link_libraries(velk_pch_test PRIVATE velk_test_support)
    target_precompile_headers(velk_pch_test PRIVATE ${velk_pch_headers} <gtest/gtest.h>)
endif()

# Whether a target links velk_juce, directly or through its libraries.
function(velk_pch_links_juce target out)
    get_property(known GLOBAL PROPERTY VELK_PCH_SEEN_${target} SET)
    if(known)
        get_property(result GLOBAL PROPERTY VELK_PCH_SEEN_${target})
        set(${out} ${result} PARENT_SCOPE)
        return()
    endif()
    set_property(GLOBAL PROPERTY VELK_PCH_SEEN_${target} FALSE)
    set(result FALSE)
    get_target_property(type ${target} TYPE)
    set(libs)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
            list(APPEND libs ${direct})
        endif()
    endif()
    get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
    if(iface)
        list(APPEND libs ${iface})
    endif()
    foreach(lib ${libs})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(lib STREQUAL "velk_juce")
            set(result TRUE)
            break()
        endif()
        if(TARGET ${lib})
            get_target_property(aliased ${lib} ALIASED_TARGET)
            if(aliased)
                set(lib ${aliased})
            endif()
            velk_pch_links_juce(${lib} sub)
            if(sub)
                set(result TRUE)
                break()
            endif()
        endif()
    endforeach()
    set_property(GLOBAL PROPERTY VELK_PCH_SEEN_${target} ${result})
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(velk_pch_collect dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        velk_pch_collect(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# pkg-config gives PulseAudio's users -D_REENTRANT, which GCC reads as a macro
# the header was not compiled with, so it would ignore the header. glibc
# ignores it under g++ (_GNU_SOURCE already sets a newer POSIX level).
foreach(pkg PkgConfig::VELK_PULSE)
    if(TARGET ${pkg})
        get_target_property(options ${pkg} INTERFACE_COMPILE_OPTIONS)
        if(options)
            list(REMOVE_ITEM options -D_REENTRANT)
            set_target_properties(${pkg} PROPERTIES INTERFACE_COMPILE_OPTIONS "${options}")
        endif()
    endif()
endforeach()

get_property(velk_global_options DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
velk_pch_collect(${CMAKE_SOURCE_DIR} velk_all_targets)
foreach(target ${velk_all_targets})
    if(target MATCHES "^(velk_juce|velk_pch_lib|velk_pch_exe|velk_pch_test)$")
        continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
        continue()
    endif()
    # A target with a sanitizer beyond the build's own, or a precompiled header
    # of its own, keeps its flags.
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options AND velk_global_options)
        list(REMOVE_ITEM options ${velk_global_options})
    endif()
    if(options MATCHES "fsanitize")
        continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
        continue()
    endif()
    velk_pch_links_juce(${target} links)
    if(NOT links)
        continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
        if(source MATCHES "^\\$<")
            continue()
        endif()
        if(NOT IS_ABSOLUTE ${source})
            set(source ${source_dir}/${source})
        endif()
        get_source_file_property(source_options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        get_source_file_property(source_flags ${source} TARGET_DIRECTORY ${target} COMPILE_FLAGS)
        # A source with options of its own (-ffp-contract=off for the wide
        # kernels, machine options) compiles without the header: GCC carries
        # the header's optimisation settings into the file, so the kernels
        # were contracted into fused multiply-adds and lost their exact bits.
        if(source_options OR source_flags)
            set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
        # Xlib's headers define None, Bool, Status ... as macros, which break
        # any file after them in a batch.
        if(VELK_UNITY AND EXISTS ${source})
            file(STRINGS ${source} x11 REGEX "^[ \t]*#[ \t]*include[ \t]*<X11/" LIMIT_COUNT 1)
            if(x11 OR source IN_LIST velk_unity_alone)
                set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endif()
    endforeach()
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND TARGET velk_pch_test AND "velk_test_support" IN_LIST direct)
        target_precompile_headers(${target} REUSE_FROM velk_pch_test)
    elseif(type STREQUAL "EXECUTABLE")
        target_precompile_headers(${target} REUSE_FROM velk_pch_exe)
    else()
        target_precompile_headers(${target} REUSE_FROM velk_pch_lib)
    endif()
    if(VELK_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELK_UNITY_BATCH})
        # A batch includes its files, so a test fixture in a file's anonymous
        # namespace looks to GCC like a type from a header: the warning says
        # nothing about a batched build.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endforeach()

# VELK VANTOR's own sources in the plug-in are batched the same way (without
# the header above: the plug-in builds on its own copy of JUCE). JUCE's
# plug-in client sources stay alone. VELK TORVIK's files carry options of their
# own, which keep each file out of a batch anyway.
if(VELK_UNITY AND TARGET velk_vantor)
    get_target_property(sources velk_vantor SOURCES)
    foreach(source ${sources})
        if(source MATCHES "^\\$<" OR NOT source MATCHES "juce_audio_plugin_client|JuceLibraryCode")
            continue()
        endif()
        set_source_files_properties(${source} TARGET_DIRECTORY velk_vantor PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
    set_target_properties(velk_vantor PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELK_UNITY_BATCH})
    target_compile_options(velk_vantor PRIVATE -Wno-subobject-linkage)
endif()
