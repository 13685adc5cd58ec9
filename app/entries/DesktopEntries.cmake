# The desktop entries and the file managers' "Tandrel ile gönder" actions, for programs built in
# TANDREL_BINARY_DIR, written into TANDREL_ENTRIES_DIR. The build includes this file; a check runs
# it on its own: cmake -DTANDREL_BINARY_DIR=... -DTANDREL_ENTRIES_DIR=... -P DesktopEntries.cmake
#
# tandrel-share.desktop claims no file type: it must never become the program that opens a file.
# File managers offer sending as an action on the selection instead: a Nautilus script, a Dolphin
# service menu and a Nemo action, each handing the selected paths to tandrel-share after "--", so
# that a file named like one of its options is still shared as a file.

# One program path as an Exec key's argument: quoted, with the four characters that stay special
# inside the quotes escaped; then escaped once more as a string value (backslashes doubled), and
# "%" doubled, as no field code is meant.
function(tandrel_exec_argument out value)
    if(value MATCHES "[\n\r]")
        message(FATAL_ERROR "a program path with a line break cannot stand in a desktop entry: ${value}")
    endif()
    string(REPLACE "\\" "\\\\" quoted "${value}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\`" quoted "${quoted}")
    string(REPLACE "$" "\\$" quoted "${quoted}")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

# One word for a POSIX shell: single-quoted, each single quote closed, escaped and reopened.
function(tandrel_shell_word out value)
    string(REPLACE "'" "'\\''" quoted "${value}")
    set(${out} "'${quoted}'" PARENT_SCOPE)
endfunction()

function(tandrel_desktop_entries binary_dir entries_dir)
    set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    tandrel_exec_argument(TANDREL_APP_EXEC "${binary_dir}/app/tandrel")
    tandrel_exec_argument(TANDREL_SHARE_EXEC "${binary_dir}/TandrelShare/tandrel-share")
    tandrel_shell_word(TANDREL_SHARE_SHELL "${binary_dir}/TandrelShare/tandrel-share")
    configure_file(${here}/tandrel.desktop.in "${entries_dir}/tandrel.desktop" @ONLY)
    configure_file(${here}/tandrel-share.desktop.in "${entries_dir}/tandrel-share.desktop" @ONLY)
    configure_file(${here}/tandrel-send.nautilus.in "${entries_dir}/tandrel-send.nautilus" @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
    configure_file(${here}/tandrel-send.servicemenu.in "${entries_dir}/tandrel-send.servicemenu.desktop" @ONLY)
    configure_file(${here}/tandrel-send.nemo_action.in "${entries_dir}/tandrel-send.nemo_action" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    if(NOT DEFINED TANDREL_BINARY_DIR OR NOT DEFINED TANDREL_ENTRIES_DIR)
        message(FATAL_ERROR "usage: cmake -DTANDREL_BINARY_DIR=DIR -DTANDREL_ENTRIES_DIR=DIR -P DesktopEntries.cmake")
    endif()
    tandrel_desktop_entries("${TANDREL_BINARY_DIR}" "${TANDREL_ENTRIES_DIR}")
endif()
