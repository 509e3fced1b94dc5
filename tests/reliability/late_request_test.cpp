// The console measures its 1000 ms of silence on a millisecond tick, which on Windows
// advances in steps of up to 16 ms, so it may give up on a reply a little before a
// full 1000 ms have passed. The simulator must count the request that follows as a
// late request (and drop the rest of the reply it gave up on), not as an overlap.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "protocol/package.h"
#include "serial/serial.h"
#include "simulator_process.h"
#include "tests/support/poll_until.h"

namespace {

using namespace std::chrono_literals;

// A silence the console may take for 1000 ms: one coarse tick short.
constexpr auto kCoarseSilence = 990ms;

std::vector<std::uint8_t> LinkCheck() {
    const std::uint8_t payload[1] = {0};
    return SerializePackage(MakePackage(CMD_LINK_CHECK, payload));
}

// Reads until the bytes end in E,D or the bound passes.
std::vector<std::uint8_t> ReadReply(serial::Serial& port) {
    std::vector<std::uint8_t> bytes;
    PollUntil(5s, [&] {
        if (const std::size_t queued = port.bytesWaiting()) {
            port.read(bytes, queued);
        }
        const std::size_t n = bytes.size();
        return n >= 2 && bytes[n - 2] == 'E' && bytes[n - 1] == 'D';
    });
    return bytes;
}

TEST(LateRequest, AConsoleThatGaveUpOnACoarseTickIsNotOverlapping) {
    // The rest of the reply is due long after the next request, however late it comes.
    SimulatorProcess simulator({"--split", "2:3000"});
    serial::Serial port(simulator.DevicePath(), 115200, serial::TimeoutSettings{1, 100, 0, 0, 0});

    port.write(LinkCheck());
    ASSERT_TRUE(PollUntil(5s, [&] { return port.bytesWaiting() > 0; }));
    port.read(port.bytesWaiting());
    // The console's silence limit, as a coarse tick measures it; then its next request.
    std::this_thread::sleep_for(kCoarseSilence);
    port.write(LinkCheck());

    const std::vector<std::uint8_t> reply = ReadReply(port);
    ASSERT_GE(reply.size(), 2u);
    EXPECT_EQ(reply[0], 'A') << "the rest of the abandoned reply came first";
    const auto summary = simulator.Stop();
    EXPECT_EQ(SimulatorProcess::Count(summary, "overlaps"), 0);
    EXPECT_EQ(SimulatorProcess::Count(summary, "late_requests"), 1);
}

}  // namespace
