# Most of the compile time of each of our files goes to parsing the framework's headers (about
# 6 of 7 s in a debug build); a bundle of files parses them once. lumora_bundle_sources writes
# `count` bundles that include the given files by their path in the tree (the tree's root is on
# every target's include path), so that a clone in another folder compiles the very same text and
# finds it in the compiler cache. LUMORA_BUNDLES=OFF compiles every file on its own.
option(LUMORA_BUNDLES "Compile our sources in a few bundles each" ON)

function(lumora_bundle_sources out name count)
    if(NOT LUMORA_BUNDLES)
        set(${out} ${ARGN} PARENT_SCOPE)
        return()
    endif()

    list(LENGTH ARGN total)
    math(EXPR perBundle "(${total} + ${count} - 1) / ${count}")
    set(bundles "")
    set(index 0)
    set(lines "")

    foreach(source ${ARGN})
        get_filename_component(path ${source} ABSOLUTE)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
        string(APPEND lines "#include \"${relative}\"\n")
        math(EXPR index "${index} + 1")
        math(EXPR last "${index} % ${perBundle}")

        if(last EQUAL 0 OR index EQUAL total)
            list(LENGTH bundles n)
            set(bundle ${CMAKE_CURRENT_BINARY_DIR}/bundles/${name}_${n}.cpp)
            file(CONFIGURE OUTPUT ${bundle} CONTENT "${lines}" @ONLY)
            list(APPEND bundles ${bundle})
            set(lines "")
        endif()
    endforeach()

    # GCC warns when a type of the anonymous namespace is the base of a type declared in an included
    # file, a fault in a header; in a bundle every test fixture is declared that way.
    set_source_files_properties(${bundles} PROPERTIES
        COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
    set(${out} ${bundles} PARENT_SCOPE)
endfunction()
