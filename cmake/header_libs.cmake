# Header-only libraries from Debian: CLI11 (libcli11-dev) and nlohmann/json
# (nlohmann-json3-dev), installed under /usr/include. A cross build must not search
# /usr/include as a whole (the host's C headers live there), so each library's folder
# is linked alone into the build tree and that tree is what the targets include.
set(orvalen_header_libs_dir ${CMAKE_BINARY_DIR}/header-libs)
foreach(lib CLI nlohmann)
    find_path(orvalen_${lib}_root NAMES ${lib} PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    if(NOT orvalen_${lib}_root)
        message(FATAL_ERROR "${lib} headers are missing: run scripts/install-deps")
    endif()
    file(MAKE_DIRECTORY ${orvalen_header_libs_dir})
    file(CREATE_LINK ${orvalen_${lib}_root}/${lib} ${orvalen_header_libs_dir}/${lib} SYMBOLIC)
endforeach()
add_library(orvalen_header_libs INTERFACE)
target_include_directories(orvalen_header_libs SYSTEM INTERFACE ${orvalen_header_libs_dir})
