# Version information, the manifest and the icon of the Windows executables, compiled from
# packaging/windows/program.rc.in by the resource compiler (windres with MinGW-w64).
enable_language(RC)

set(LILAN_PUBLISHER "lilan-digest maintainers")
string(REPLACE "." "," LILAN_RC_VERSION_COMMAS "${PROJECT_VERSION}")
set(LILAN_RC_VERSION_DOTS "${PROJECT_VERSION}")
# Windows wants four numbers in both forms.
while(TRUE)
    string(REGEX MATCHALL "[0-9]+" parts "${LILAN_RC_VERSION_DOTS}")
    list(LENGTH parts count)
    if(count GREATER_EQUAL 4)
        break()
    endif()
    string(APPEND LILAN_RC_VERSION_DOTS ".0")
    string(APPEND LILAN_RC_VERSION_COMMAS ",0")
endwhile()

# lilan_windows_resources(TARGET DESCRIPTION text [ICON file.ico]): the icon may be made by
# the build (its rule's output); the resources are compiled again when it changes.
function(lilan_windows_resources target)
    cmake_parse_arguments(R "" "DESCRIPTION;ICON" "" ${ARGN})
    set(LILAN_RC_NAME ${target})
    set(LILAN_RC_DESCRIPTION "${R_DESCRIPTION}")
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/lilan-digest.manifest ${manifest} @ONLY)
    set(LILAN_RC_MANIFEST ${manifest})
    if(R_ICON)
        set(LILAN_RC_ICON "1 ICON \"${R_ICON}\"")
    else()
        set(LILAN_RC_ICON "")
    endif()
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${manifest};${R_ICON}")
endfunction()
