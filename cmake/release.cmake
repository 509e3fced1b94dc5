# The release package: the 32-bit console, the headless runner (orvalen-run.exe), the
# line's report (orvalen-report.exe) and the operator's guides (user-guide.md and
# user-guide.en.md) in one zip, build/mingw-i686/OrvalenTerminal-<version>-win32.zip.
# Only the 32-bit build makes it (cmake --build --preset mingw-i686 --target
# release-zip); scripts/check-release checks the zip and the programs it is made from.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4 OR NOT TARGET orvalen-terminal)
    return()
endif()

set(release_name OrvalenTerminal-${PROJECT_VERSION}-win32)
set(release_stage ${CMAKE_BINARY_DIR}/release/${release_name})
set(release_zip ${CMAKE_BINARY_DIR}/${release_name}.zip)
set(release_guide ${PROJECT_SOURCE_DIR}/docs/user-guide.md)
set(release_guide_en ${PROJECT_SOURCE_DIR}/docs/user-guide.en.md)

# The packed copy goes without symbols (the build folder keeps them).
set(strip_command)
if(CMAKE_STRIP)
    set(strip_command
        COMMAND ${CMAKE_STRIP} -s "${release_stage}/$<TARGET_FILE_NAME:orvalen-terminal>"
        COMMAND ${CMAKE_STRIP} -s "${release_stage}/$<TARGET_FILE_NAME:orvalen-run>"
        COMMAND ${CMAKE_STRIP} -s "${release_stage}/$<TARGET_FILE_NAME:orvalen-report>")
endif()

add_custom_command(
    OUTPUT ${release_zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${release_stage} ${release_zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${release_stage}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:orvalen-terminal> ${release_stage}/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:orvalen-run> ${release_stage}/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:orvalen-report> ${release_stage}/
    COMMAND ${CMAKE_COMMAND} -E copy ${release_guide} ${release_stage}/user-guide.md
    COMMAND ${CMAKE_COMMAND} -E copy ${release_guide_en} ${release_stage}/user-guide.en.md
    ${strip_command}
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/release
            ${CMAKE_COMMAND} -E tar cf ${release_zip} --format=zip -- ${release_name}
    DEPENDS orvalen-terminal orvalen-run orvalen-report ${release_guide} ${release_guide_en}
    COMMENT "Packing ${release_name}.zip"
    VERBATIM)
add_custom_target(release-zip DEPENDS ${release_zip})
