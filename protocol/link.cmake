# ControllerLink. The core leaves the serial port and the tick open so that tests can
# link it against fakes; orvalen_link is the core with the real ones.
if(WIN32)
    set(orvalen_slim_lock_source slim_lock_win32.cpp)
    set(orvalen_tick_source tick_win32.cpp)
else()
    set(orvalen_slim_lock_source slim_lock_posix.cpp)
    set(orvalen_tick_source tick_posix.cpp)
endif()

# The lock and condition that hold no handle: the exchange lock's, and those of the
# window and the runner that worker threads share.
add_library(orvalen_slim_lock STATIC ${orvalen_slim_lock_source})
target_include_directories(orvalen_slim_lock PUBLIC ${PROJECT_SOURCE_DIR})

# Needs serial::Serial and TickCountMs/SleepMs from whoever links it.
add_library(orvalen_link_core STATIC controller_link.cpp exchange_lock.cpp exchange_timeouts.cpp)
target_link_libraries(orvalen_link_core PUBLIC orvalen_protocol orvalen_slim_lock)
# Its programs take only the objects they need (the exchange lock without the link):
# compiled file by file even in a unity build, where one object would need them all.
set_target_properties(orvalen_link_core PROPERTIES UNITY_BUILD OFF)

add_library(orvalen_tick STATIC ${orvalen_tick_source})
target_include_directories(orvalen_tick PUBLIC ${PROJECT_SOURCE_DIR})

add_library(orvalen_link INTERFACE)
target_link_libraries(orvalen_link INTERFACE orvalen_link_core orvalen_serial orvalen_tick)
