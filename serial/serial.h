// serial::Serial: one serial device opened by port name, with line settings,
// time-outs, synchronous reads and writes, a flush and a count of waiting bytes.
// Every failure is raised as an exception (serial/serial_exceptions.h).
//
// Thread safety: read() serialises against read() through the read lock, write()
// against write() through the write lock; a reader and a writer may overlap.
// setPort() and flush() take both, read lock first, write lock second, and release
// them in reverse order. waitReadable() takes the read lock (a backend may take a
// received byte off the driver's queue while it waits, and keeps it for the next read).
// open(), close(), setBaudRate(), setTimeouts(), bytesWaiting() and isOpen() take no
// lock: the owner must not close, reopen or reconfigure the port while another thread
// reads, writes or waits on it. interruptWait() may be called from any thread at any
// time while the object exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/serial_exceptions.h"

namespace serial {

// Milliseconds; each value means what the matching COMMTIMEOUTS field means.
struct TimeoutSettings {
    std::uint32_t interByteMs = 0;
    std::uint32_t readConstantMs = 0;
    std::uint32_t readPerByteMs = 0;
    std::uint32_t writeConstantMs = 0;
    std::uint32_t writePerByteMs = 0;
};

enum class ByteSize : std::uint32_t { Five = 5, Six = 6, Seven = 7, Eight = 8 };
enum class Parity : std::uint32_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits : std::uint32_t { One = 1, Two = 2, OnePointFive = 3 };
enum class FlowControl : std::uint32_t { None = 0, Software = 1, Hardware = 2 };

class Serial {
public:
    // A non-empty port name opens the port at once.
    explicit Serial(const std::string& port = "", std::uint32_t baudRate = 9600,
                    TimeoutSettings timeouts = {}, ByteSize byteSize = ByteSize::Eight,
                    Parity parity = Parity::None, StopBits stopBits = StopBits::One,
                    FlowControl flowControl = FlowControl::None);
    virtual ~Serial();

    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    void open();
    void close();
    bool isOpen() const;

    // Received bytes queued in the driver; 0 when closed.
    std::size_t bytesWaiting();

    // Blocks until received bytes are queued, interruptWait() is called or timeoutMs
    // pass, whichever comes first, without polling; true when bytes are queued. A
    // closed port returns false at once. A failure of the wait raises as a failed
    // bytesWaiting() does.
    bool waitReadable(std::uint32_t timeoutMs);
    // Ends the waitReadable() in progress at once, or else the next one to start.
    void interruptWait();

    // One synchronous read of up to size bytes, under the time-outs in force.
    std::string read(std::size_t size = 1);
    // Appends the bytes read to buffer; returns their number.
    std::size_t read(std::vector<std::uint8_t>& buffer, std::size_t size = 1);

    // One synchronous write; returns the count the platform reports written.
    std::size_t write(const std::vector<std::uint8_t>& data);

    // Waits until written bytes are transmitted; discards nothing.
    void flush();

    void setPort(const std::string& port);
    void setBaudRate(std::uint32_t baudRate);
    void setTimeouts(const TimeoutSettings& timeouts);

private:
    class SerialImpl;
    // Scope objects over the read and write mutexes (serial.cpp); lock order: read
    // first, then write.
    class ScopedReadLock;
    class ScopedWriteLock;
    // Tests read the device's settings back through the native handle (tests/serial).
    friend struct SerialTestAccess;

    SerialImpl* impl;
};

}  // namespace serial
