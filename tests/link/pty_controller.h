// The controller's side of a pseudo-terminal, played by a test: the link opens the
// slave path with serial::Serial; this class reads its requests and writes replies
// on the master, piece by piece.
//
// Threads: Answer starts one peer thread; Join waits for it. Between the two only
// the peer thread touches the master side; Send, QueuedAtSlave and NothingWritten are
// for the test thread while no peer runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class PtyController {
  public:
    PtyController();
    ~PtyController();
    PtyController(const PtyController&) = delete;
    PtyController& operator=(const PtyController&) = delete;

    bool Ready() const { return master >= 0 && slave >= 0; }
    const std::string& SlavePath() const { return slavePath; }

    // On a peer thread: reads a request of requestSize bytes (within 3 s), calls
    // onRequest if given, then writes each piece once the slave's input queue is empty.
    // That proves the order of the pieces and a pause between them, not a read of its
    // own for each: a piece still passing through the pseudo-terminal when the queue
    // is checked reads as an empty queue, and the next piece may then join it. Tests
    // that need each piece in a read of its own (and exact times) use the fake device.
    void Answer(std::size_t requestSize, std::vector<Bytes> pieces,
                std::function<void()> onRequest = nullptr);
    void Join();
    // The request bytes the peer read, and whether every piece went out as planned.
    const Bytes& Request() const { return request; }
    bool PiecesDelivered() const { return delivered; }

    // Turns on software flow control and byte translation on the terminal (IXON,
    // IXOFF, IXANY, ICRNL, INLCR, ISTRIP, OPOST with ONLCR), as a driver or an earlier
    // program may leave it; for the port's next open to undo.
    void CookSlave();
    // Writes bytes towards the port at once.
    void Send(const Bytes& bytes);
    // Bytes waiting in the slave's input queue.
    std::size_t QueuedAtSlave() const;
    // True when the port writes nothing within waitMs.
    bool NothingWritten(int waitMs);

  private:
    void Play(std::size_t requestSize, std::vector<Bytes> pieces, std::function<void()> onRequest);
    bool WaitSlaveDrained() const;

    int master = -1;
    int slave = -1;
    std::string slavePath;
    std::thread peer;
    Bytes request;
    bool delivered = false;
};
