# ControllerLink. The core leaves the serial port and the tick open so that tests can
# link it against fakes; orvalen_link is the core with the real ones.
if(WIN32)
    set(orvalen_exchange_lock_source exchange_lock_win32.cpp)
    set(orvalen_tick_source tick_win32.cpp)
else()
    set(orvalen_exchange_lock_source exchange_lock_posix.cpp)
    set(orvalen_tick_source tick_posix.cpp)
endif()

# Needs serial::Serial and TickCountMs/SleepMs from whoever links it.
add_library(orvalen_link_core STATIC controller_link.cpp ${orvalen_exchange_lock_source})
target_link_libraries(orvalen_link_core PUBLIC orvalen_protocol)

add_library(orvalen_tick STATIC ${orvalen_tick_source})
target_include_directories(orvalen_tick PUBLIC ${PROJECT_SOURCE_DIR})

add_library(orvalen_link INTERFACE)
target_link_libraries(orvalen_link INTERFACE orvalen_link_core orvalen_serial orvalen_tick)
