# Header-only libraries that Debian installs in /usr/include: CLI11 as orvalen_cli11.
# Native builds find them there. A MinGW build must not search /usr/include (the Linux
# system's own headers), so it gets a folder that links to these libraries alone.
add_library(orvalen_cli11 INTERFACE)
if(WIN32)
    set(orvalen_debian_headers ${CMAKE_BINARY_DIR}/debian-headers)
    file(MAKE_DIRECTORY ${orvalen_debian_headers})
    file(CREATE_LINK /usr/include/CLI ${orvalen_debian_headers}/CLI SYMBOLIC)
    target_include_directories(orvalen_cli11 SYSTEM INTERFACE ${orvalen_debian_headers})
endif()
