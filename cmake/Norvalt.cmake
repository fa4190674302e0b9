# norvalt_library(<name> [DEPS <targets>...])
# Builds the static library <name> from every source, header and form in the calling folder and
# below it (main.cpp excepted). New files are picked up without editing any CMake file.
function(norvalt_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
        ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
    add_library(${name} STATIC ${srcs})
    # AUTOMOC does not notice a header added to a globbed target after its first run, which
    # leaves a new Q_OBJECT class unlinked. When the source list changes, its stamp is removed so
    # that moc runs again.
    string(REPLACE ";" "\n" source_list "${srcs}")
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
    set(old_list "")
    if(EXISTS ${list_file})
        file(READ ${list_file} old_list)
    endif()
    if(NOT old_list STREQUAL "${source_list}")
        file(WRITE ${list_file} "${source_list}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
    endif()
    # Headers are included by their path from the top of the tree ("foundation/settings.h"); a
    # library's own folder is not on the include path, so only a file's neighbours go by bare name.
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# norvalt_test(<name> SOURCES <files>... [LIBS <targets>...] [LABELS <labels>...]
#              [RESOURCE_LOCK <locks>...] [TIMEOUT <seconds>] [ARGS <args>...])
# A QtTest executable registered with CTest. It runs through tests/lab/test-env, which gives every
# test process its own TMPDIR, HOME and XDG folders.
function(norvalt_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ARGS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/lab/test-env $<TARGET_FILE:${name}> ${ARG_ARGS})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    if(ARG_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
endfunction()

# norvalt_uses_lab_receiver(<test>)
# The suite starts the fake receiver program on the lab's receiver side through
# tests/support/labreceiver.h, which finds the program by FAKE_RECEIVER_PROGRAM.
function(norvalt_uses_lab_receiver name)
    add_dependencies(${name} fake-receiver)
    target_compile_definitions(${name} PRIVATE FAKE_RECEIVER_PROGRAM="$<TARGET_FILE:fake-receiver>")
endfunction()
