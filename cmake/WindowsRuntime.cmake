# Places the DLLs and Qt plugins that the Windows programs load beside them in an installed
# folder, as a cross build cannot run windeployqt. Run at install time:
#   cmake -DFOLDER=<installed folder> -DPROGRAMS=<names> -DPLUGINS=<plugin files>
#         -DSEARCH=<folders> -DSYSTEM=<folders> -DOBJDUMP=<objdump> -P WindowsRuntime.cmake
# PROGRAMS are executables in FOLDER; PLUGINS are Qt plugins given as <plugins folder>|<kind>,
# e.g. /prefix/plugins|platforms/qwindows.dll, and go into FOLDER/<kind>, where Qt looks
# beside the program. What they load is read from their imports (objdump -p, "DLL Name"),
# and so on for every DLL found, so nothing is shipped that nothing loads. A DLL is taken from
# the first SEARCH folder that holds it; a DLL of the system (one in a SYSTEM folder, or an
# API set) is not shipped; any other is an error, since the program would not start.
cmake_minimum_required(VERSION 3.25)

foreach(required FOLDER PROGRAMS SEARCH OBJDUMP)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "WindowsRuntime.cmake needs -D${required}=...")
    endif()
endforeach()

# File names compare without regard to case on Windows; the search is done in lower case.
function(index_folder folder prefix)
    file(GLOB dlls LIST_DIRECTORIES false "${folder}/*.dll" "${folder}/*.DLL")
    foreach(dll IN LISTS dlls)
        get_filename_component(name "${dll}" NAME)
        string(TOLOWER "${name}" key)
        if(NOT DEFINED ${prefix}_${key})
            set(${prefix}_${key} "${dll}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

foreach(folder IN LISTS SEARCH)
    index_folder("${folder}" found)
endforeach()
foreach(folder IN LISTS SYSTEM)
    index_folder("${folder}" system)
endforeach()

function(imports_of file out)
    execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot read the imports of ${file}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
    set(names)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^DLL Name: " "" name "${line}")
        string(STRIP "${name}" name)
        list(APPEND names "${name}")
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(queue)
foreach(program IN LISTS PROGRAMS)
    if(NOT EXISTS "${FOLDER}/${program}")
        message(FATAL_ERROR "no ${program} in ${FOLDER}")
    endif()
    list(APPEND queue "${FOLDER}/${program}")
endforeach()
foreach(plugin IN LISTS PLUGINS)
    string(REPLACE "|" ";" parts "${plugin}")
    list(GET parts 0 root)
    list(GET parts 1 kind)
    if(NOT EXISTS "${root}/${kind}")
        message(FATAL_ERROR "no Qt plugin ${kind} in ${root}")
    endif()
    get_filename_component(subfolder "${kind}" DIRECTORY)
    file(COPY "${root}/${kind}" DESTINATION "${FOLDER}/${subfolder}")
    message(STATUS "Qt plugin: ${kind}")
    list(APPEND queue "${FOLDER}/${kind}")
endforeach()

set(seen)
while(queue)
    list(POP_FRONT queue file)
    imports_of("${file}" names)
    foreach(name IN LISTS names)
        string(TOLOWER "${name}" key)
        if(key IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${key}")
        if(DEFINED found_${key})
            file(COPY "${found_${key}}" DESTINATION "${FOLDER}")
            message(STATUS "DLL: ${name} from ${found_${key}}")
            list(APPEND queue "${found_${key}}")
        elseif(key MATCHES "^(api|ext)-ms-" OR DEFINED system_${key} OR NOT SYSTEM)
            # The system's own; without SYSTEM folders to check, anything not found is taken
            # for the system's.
        else()
            message(FATAL_ERROR "${file} needs ${name}, which is in no folder searched: ${SEARCH}")
        endif()
    endforeach()
endwhile()
