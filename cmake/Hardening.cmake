# Debian's hardening for the program we ship, not for GoogleTest or the
# benchmarks: checked buffer functions where the build optimises (they need
# it), and a read-only relocation table, bound at start.
function(pathsel_harden)
    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE
            $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_link_options(${target} PRIVATE LINKER:-z,relro,-z,now)
        endif()
    endforeach()
endfunction()
