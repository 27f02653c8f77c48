# The Qt for Windows that scripts/build-qt-windows builds from the host Qt's
# sources, found in its cache folder, and what the program needs beside it to
# run, as windeployqt would put it there.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-qt-windows --prefix
                OUTPUT_VARIABLE PATHSEL_QT_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS ${PATHSEL_QT_PREFIX}/.complete)
    message(FATAL_ERROR "Qt for Windows is not built yet (${PATHSEL_QT_PREFIX}): run scripts/build-qt-windows")
endif()
# The notices of Qt and of the libraries built into it, which travel with the
# DLLs; scripts/build-qt-windows puts them beside Qt.
set(PATHSEL_QT_NOTICES ${PATHSEL_QT_PREFIX}/notices)
if(NOT EXISTS ${PATHSEL_QT_NOTICES}/.complete)
    message(FATAL_ERROR "Qt for Windows has no notices yet (${PATHSEL_QT_NOTICES}): run scripts/build-qt-windows")
endif()
message(STATUS "Qt for Windows: ${PATHSEL_QT_PREFIX}")
list(PREPEND CMAKE_FIND_ROOT_PATH ${PATHSEL_QT_PREFIX})
list(PREPEND CMAKE_PREFIX_PATH ${PATHSEL_QT_PREFIX})
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Every program goes to one folder, where the DLLs are.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

set(PATHSEL_QT_DLLS Qt6Core Qt6Gui Qt6Widgets)
set(PATHSEL_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    get_filename_component(path ${path} REALPATH)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "${dll} not found beside ${CMAKE_CXX_COMPILER}")
    endif()
    list(APPEND PATHSEL_RUNTIME_DLLS ${path})
endforeach()

# The build folder gets the offscreen platform and Qt Test for the tests; the
# installed program the windows platform and the styles only.
set(deployed ${PATHSEL_RUNTIME_DLLS})
foreach(dll IN LISTS PATHSEL_QT_DLLS ITEMS Qt6Test)
    list(APPEND deployed ${PATHSEL_QT_PREFIX}/bin/${dll}.dll)
endforeach()
file(COPY ${deployed} DESTINATION ${PROJECT_BINARY_DIR}/bin)
file(COPY ${PATHSEL_QT_PREFIX}/plugins/platforms/qwindows.dll ${PATHSEL_QT_PREFIX}/plugins/platforms/qoffscreen.dll
     DESTINATION ${PROJECT_BINARY_DIR}/bin/platforms)
file(COPY ${PATHSEL_QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll DESTINATION ${PROJECT_BINARY_DIR}/bin/styles)

function(pathsel_install_windows_runtime)
    set(dlls ${PATHSEL_RUNTIME_DLLS})
    foreach(dll IN LISTS PATHSEL_QT_DLLS)
        list(APPEND dlls ${PATHSEL_QT_PREFIX}/bin/${dll}.dll)
    endforeach()
    install(FILES ${dlls} DESTINATION .)
    install(FILES ${PATHSEL_QT_PREFIX}/plugins/platforms/qwindows.dll DESTINATION platforms)
    install(FILES ${PATHSEL_QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
    # Stripped when the program is (cpack, cmake --install --strip): the
    # runtime DLLs come with their symbols and debugging information. Their
    # exports are tables of their own, which strip keeps.
    set(installed)
    foreach(dll IN LISTS dlls)
        get_filename_component(name ${dll} NAME)
        list(APPEND installed ${name})
    endforeach()
    list(APPEND installed platforms/qwindows.dll styles/qwindowsvistastyle.dll)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            foreach(dll ${installed})
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all
                                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\"
                                COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
        endif()")
    # What the licences of the DLLs ask to travel with them: Qt's own and
    # those of the libraries built into it, and the toolchain's runtime's.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY.txt DESTINATION .)
    install(DIRECTORY ${PATHSEL_QT_NOTICES}/ DESTINATION licenses FILES_MATCHING PATTERN "*.txt")
    install(FILES /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright DESTINATION licenses
            RENAME gcc-runtime.txt)
    install(FILES /usr/share/doc/mingw-w64-common/copyright DESTINATION licenses RENAME mingw-w64.txt)
    install(FILES ${CMAKE_BINARY_DIR}/third-party/xxhash/LICENSE.txt DESTINATION licenses RENAME xxhash.txt)
endfunction()
