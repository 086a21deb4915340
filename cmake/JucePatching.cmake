# Builds modules of the installed framework from copies of their unity sources that include
# patched copies of some of their files. Each copy is made again whenever the installed files
# change, and the build stops if the text a patch changes is not found.
include_guard(GLOBAL)

function(_lumora_replace_once text_var old new)
    string(FIND "${${text_var}}" "${old}" _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "The installed framework is not the one this patch knows: missing\n${old}")
    endif()
    string(REPLACE "${old}" "${new}" _text "${${text_var}}")
    set(${text_var} "${_text}" PARENT_SCOPE)
endfunction()

# Written through a copy so that an unchanged result leaves the file, and the build, alone.
function(_lumora_write_if_changed path text)
    get_filename_component(_name "${path}" NAME)
    file(WRITE "${CMAKE_BINARY_DIR}/juce_patched/new/${_name}" "${text}")
    configure_file("${CMAKE_BINARY_DIR}/juce_patched/new/${_name}" "${path}" COPYONLY)
endfunction()

function(_lumora_write_unity module)
    get_property(_unity GLOBAL PROPERTY LUMORA_PATCHED_UNITY_${module})
    _lumora_write_if_changed("${CMAKE_BINARY_DIR}/juce_patched/${module}.cpp" "${_unity}")
endfunction()

# Compiles `module` from a copy of its unity source that includes a patched copy (written from
# the text in `text_var`) in place of the installed `included`; the unity source's other relative
# includes resolve through the module's own folder, added to that one source's include path.
function(_lumora_use_patched module included text_var)
    set(_module_dir "${JUCE_MODULES_DIR}/${module}")
    set(_patched_dir "${CMAKE_BINARY_DIR}/juce_patched")
    get_filename_component(_name "${included}" NAME)
    _lumora_write_if_changed("${_patched_dir}/${_name}" "${${text_var}}")

    # A module with several patched files is compiled from one copy of its unity source that
    # includes them all.
    get_property(_unity GLOBAL PROPERTY LUMORA_PATCHED_UNITY_${module})
    if(NOT _unity)
        file(READ "${_module_dir}/${module}.cpp" _unity)
    endif()
    # Named without a folder: found beside the unity source, so that the text is the same in every
    # build folder and a clone elsewhere finds it in the compiler cache.
    _lumora_replace_once(_unity "#include \"${included}\"" "#include \"${_name}\"")
    get_property(_pending GLOBAL PROPERTY LUMORA_PATCHED_UNITY_${module} SET)
    set_property(GLOBAL PROPERTY LUMORA_PATCHED_UNITY_${module} "${_unity}")
    # Written once, after every patch of the module is in: a copy written with only the first
    # patch and then again with all of them would be new to the build at every configure.
    if(NOT _pending)
        # A deferred call reads its arguments when it runs: the module's name goes in as text.
        cmake_language(EVAL CODE
            "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _lumora_write_unity ${module})")
    endif()

    get_target_property(_sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM _sources REPLACE "^${_module_dir}/${module}.cpp$" "${_patched_dir}/${module}.cpp")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${_sources}")
    set_source_files_properties("${_patched_dir}/${module}.cpp" PROPERTIES INCLUDE_DIRECTORIES "${_module_dir}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${_module_dir}/${module}.cpp" "${_module_dir}/${included}")
endfunction()
