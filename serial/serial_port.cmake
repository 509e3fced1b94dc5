# serial::Serial: the common code and the backend of the platform being built for.
# (Included by serial/CMakeLists.txt; the test fake in tests/support builds the same
# common files with its own backend instead.)
set(ORVALEN_SERIAL_COMMON_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/serial.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serial_exceptions.cpp)
if(WIN32)
    set(orvalen_serial_backend ${CMAKE_CURRENT_LIST_DIR}/serial_win32.cpp)
else()
    set(orvalen_serial_backend ${CMAKE_CURRENT_LIST_DIR}/serial_posix.cpp)
endif()
add_library(orvalen_serial STATIC ${ORVALEN_SERIAL_COMMON_SOURCES} ${orvalen_serial_backend})
target_include_directories(orvalen_serial PUBLIC ${PROJECT_SOURCE_DIR})
if(NOT WIN32)
    find_package(Threads REQUIRED)
    target_link_libraries(orvalen_serial PUBLIC Threads::Threads)
endif()
