# Helpers shared by every folder of the project.

# Settings every target of ours carries: include root, language level, warnings.
add_library(engine_common INTERFACE)
target_include_directories(engine_common INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_features(engine_common INTERFACE cxx_std_20)
target_compile_options(engine_common INTERFACE -Wall -Wextra)

# The repository's data folder, for the tests' support code, benchmarks and fuzz targets only: an absolute path on
# every command line would make each checkout compile everything anew, where the compiler cache could serve them.
add_library(engine_data_dir INTERFACE)
target_compile_definitions(engine_data_dir INTERFACE ENGINE_DATA_DIR="${PROJECT_SOURCE_DIR}/data")

# Sources that do not compile in one batch with their neighbours (helpers of the same name in anonymous namespaces,
# names that a using-directive makes ambiguous): a unity build compiles them on their own. Paths below src/.
set(ENGINE_UNITY_SKIP
    Entity/Ability/MoverPostUpdateAb.cpp
    Entity/Ability/PerceptionAb.cpp
    Entity/Behavior/MoveBehavior.cpp
    Entity/Behavior/WebAnalizer.cpp
    Entity/Behavior/WebAnalizerFilters.cpp
    PhysX/DynamicBody.cpp
    PhysX/Impacts.cpp
    core/math_helpers.cpp
    core/stats_overlay.cpp
    devtools/lightmap_lighting.cpp
    devtools/lightmap_pages.cpp
    devtools/map_writer.cpp
    effects/environment_effects.cpp
    effects/hdr_chain.cpp
    effects/late_world_pass.cpp
    effects/map_geometry.cpp
    effects/projectors.cpp
    effects/shadow_caches.cpp
    effects/sun_rays.cpp
    effects/volume_lights.cpp
    effects/world_light_visibility.cpp
    gui/SIImageSet.cpp
    gui/SIListBox.cpp
    gui/SIManager_ops.cpp
    gui/SIManager_save.cpp
    gui/SIStaticImage.cpp
    gui/SIStaticText.cpp
    gui/SISwitcher.cpp
    gui/SITextEdit.cpp
    gui/other/SIDigitCounter.cpp
    gui/siButton.cpp
    menu/menu_dispatch.cpp
    menu/menu_settings.cpp
    persons/anim_files.cpp
    persons/hero_control.cpp
    persons/person_draw.cpp
    persons/person_files.cpp
    persons/person_pass.cpp
    persons/person_pose.cpp
    platform/audio/openal_stream.cpp
    platform/physics/physics_joint.cpp
    render/mesh_effects.cpp
    render/resource_loaders.cpp
    world/legacy_collision.cpp
    world/map_load.cpp
    world/nak_motion.cpp
    world/trigger_table.cpp)
list(TRANSFORM ENGINE_UNITY_SKIP PREPEND ${PROJECT_SOURCE_DIR}/src/)

# engine_library(<target>): a static library of every .cpp in the calling folder (not its subfolders).
function(engine_library target)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        # A folder with headers only so far still gives a target that others can link.
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE engine_common)
    else()
        add_library(${target} STATIC ${sources})
        target_link_libraries(${target} PUBLIC engine_common)
        if(ENGINE_UNITY_LIBS)
            set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ENGINE_UNITY_BATCH})
            # Source properties belong to the calling folder: set for the whole list, they reach its own files.
            set_source_files_properties(${ENGINE_UNITY_SKIP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endif()
endfunction()

# engine_test_code(<target>): compile options of test code. Test code is built for build speed (it took half of a
# full build at -O2 -g); the libraries under test keep the build type's optimisation. In the sanitized build, test
# code is not optimised at all: that halves its compile time, the sanitizers check it just as well, and the work
# the tests exercise runs in the libraries, which keep -O1. Every target that uses the shared precompiled header
# must get exactly these options, since a precompiled header is only valid with the options it was made with.
function(engine_test_code target)
    if(ENGINE_SANITIZE OR ENGINE_BUILD_FUZZ)
        target_compile_options(${target} PRIVATE -O0)
    else()
        target_compile_options(${target} PRIVATE -O1 -g1)
    endif()
endfunction()

# engine_test(<name> LIBS <targets...> [LABELS <labels...>] [SOURCES <files...>])
# One GoogleTest executable; without SOURCES, every .cpp of the calling folder.
# Each test case becomes one CTest test. Tests run in their own build folder and
# get a private user data folder and SDL's offscreen video driver.
find_package(GTest REQUIRED)
include(GoogleTest)
# With ENGINE_BUILD_GL_TESTS off, programs labelled gl are not built at all. With ENGINE_TEST_PER_PROGRAM on,
# each program is one CTest test that runs all its cases in one process (the sanitized run, where starting a
# sanitized process per case costs more than the cases).
function(engine_test name)
    cmake_parse_arguments(T "" "" "LIBS;LABELS;SOURCES" ${ARGN})
    if(NOT ENGINE_BUILD_GL_TESTS AND "gl" IN_LIST T_LABELS)
        return()
    endif()
    if(NOT T_SOURCES)
        file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} engine_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    engine_test_code(${name})
    if(ENGINE_TEST_PCH)
        # The header precompiled once for all test programs (engine_test_code gives them the same options).
        target_precompile_headers(${name} REUSE_FROM engine_test_support)
    endif()
    set(env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null)
    if(ENGINE_TEST_PER_PROGRAM)
        add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" LABELS "${T_LABELS}")
        return()
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_LIST ${name}_TESTS)
    # Properties given to gtest_discover_tests lose every list element after the first (CMake 3.25), so the
    # environment and labels are set by a script of ours that CTest runs after the discovery's own.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${script} "foreach(test IN LISTS ${name}_TESTS)\n"
        "    set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${env}\" LABELS \"${T_LABELS}\")\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# engine_bench(<name> LIBS <targets...> [SOURCES <files...>])
function(engine_bench name)
    cmake_parse_arguments(B "" "" "LIBS;SOURCES" ${ARGN})
    if(NOT B_SOURCES)
        file(GLOB B_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    endif()
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} engine_common engine_data_dir benchmark::benchmark_main)
endfunction()

# Adds every listed folder below the calling folder that has a CMakeLists.txt.
function(engine_add_folders)
    foreach(dir ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# The subsystem libraries call each other both ways (as the subsystems do); link executables with
# one archive group so that the linker resolves the cycles whatever the order.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> -Wl,--start-group <LINK_LIBRARIES> -Wl,--end-group")
