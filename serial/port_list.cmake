# enumeratePorts: SetupAPI and the registry on Windows, sysfs on Linux. The rules for
# the ports class are portable and build everywhere, so their tests run natively too.
if(WIN32)
    set(orvalen_portlist_backend port_list_win32.cpp)
else()
    set(orvalen_portlist_backend port_list_linux.cpp)
endif()
add_library(orvalen_portlist STATIC
    ${CMAKE_CURRENT_LIST_DIR}/port_list_ports_class.cpp
    ${CMAKE_CURRENT_LIST_DIR}/${orvalen_portlist_backend})
target_include_directories(orvalen_portlist PUBLIC ${PROJECT_SOURCE_DIR})
if(WIN32)
    target_link_libraries(orvalen_portlist PRIVATE setupapi advapi32)
endif()
