# Each room of the code is a static library that links the rooms below it, as the table in
# scripts/check-rooms.sh names them; that script, run as a test, holds every include to the same
# table. Rooms of one level may share a library (the command sources: midi/ and remote/).
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-rooms.sh --table
    OUTPUT_VARIABLE _lumora_rooms_table
    RESULT_VARIABLE _lumora_rooms_result)
if(NOT _lumora_rooms_result EQUAL 0)
    message(FATAL_ERROR "scripts/check-rooms.sh --table did not print the rooms")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/check-rooms.sh)
string(REPLACE "\n" ";" _lumora_rooms_table "${_lumora_rooms_table}")

# The rooms `room` may include, from the table.
function(lumora_rooms_below out room)
    foreach(line ${_lumora_rooms_table})
        separate_arguments(line)
        list(POP_FRONT line name)
        if(name STREQUAL room)
            set(${out} ${line} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "The room ${room} is not in the table of scripts/check-rooms.sh")
endfunction()

# lumora_room_library(<name> ROOMS <room>... BUNDLES <count> SOURCES <file>... [ALONE <file>...]
#                     [PUBLIC <target>...] [PRIVATE <target>...])
# Makes lumora_<name> of the rooms' sources, in `count` bundles (cmake/BundleSources.cmake) and
# the ALONE files compiled on their own, linked with the libraries of the rooms below. Libraries
# are made from the bottom up: a room below must have its library already.
function(lumora_room_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "BUNDLES" "ROOMS;SOURCES;ALONE;PUBLIC;PRIVATE")
    set(library lumora_${name})
    set(below "")
    foreach(room ${arg_ROOMS})
        set_property(GLOBAL PROPERTY LUMORA_LIBRARY_OF_${room} ${library})
        lumora_rooms_below(rooms ${room})
        foreach(other ${rooms})
            get_property(other_library GLOBAL PROPERTY LUMORA_LIBRARY_OF_${other})
            if(NOT other_library)
                message(FATAL_ERROR "${room} links ${other}, which has no library yet: make ${other}'s first")
            endif()
            list(APPEND below ${other_library})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES below)
    list(REMOVE_ITEM below ${library})

    # A file builds with its own room's links only.
    foreach(source ${arg_SOURCES} ${arg_ALONE})
        string(REGEX MATCH "^[^/]+" folder ${source})
        if(NOT folder IN_LIST arg_ROOMS)
            message(FATAL_ERROR "${source} is listed for ${library}, which holds only: ${arg_ROOMS}")
        endif()
    endforeach()

    lumora_bundle_sources(bundles ${name} ${arg_BUNDLES} ${arg_SOURCES})
    add_library(${library} STATIC ${bundles} ${arg_ALONE})
    target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${library}
        PUBLIC ${below} lumora_juce ${arg_PUBLIC}
        PRIVATE juce::juce_recommended_warning_flags ${arg_PRIVATE})
    # A static library links nothing itself: its files compile while the rooms below still
    # compile, instead of waiting for their libraries to be archived.
    set_target_properties(${library} PROPERTIES OPTIMIZE_DEPENDENCIES ON)
endfunction()
