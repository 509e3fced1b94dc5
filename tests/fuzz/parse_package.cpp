// Fuzz target: ParsePackage on any bytes. It never fails: the result is either a
// package that serialises back to exactly the input, or a well-formed CMD_ERROR
// package carrying 1, 2, 3 or 5 (checksum, size, header, unsupported command). Which
// of the two is judged independently of the parser: it accepts exactly the frames
// whose header, length, size and CRC-32 are right, and an accepted frame is the one
// the protocol code builds from its command and data.
// The input also builds a package (command, then data), which must survive a round
// trip through the wire form.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "protocol/package.h"
#include "protocol/result_code.h"

namespace {

void CheckParse(const std::vector<std::uint8_t>& input) {
    const Package parsed = ParsePackage(input);
    const bool accepted = SerializePackage(parsed) == input;
    FuzzRequire(accepted == IsWellFormedFrame(input),
                accepted ? "accepted a frame with a wrong header, length, size or checksum"
                         : "refused a well-formed frame");
    if (accepted) {
        FuzzRequire(parsed.length == DataLength(parsed.command) && parsed.length != 0,
                    "accepted a frame whose length is not its command's data length");
        FuzzRequire(RebuiltFrame(parsed) == input,
                    "an accepted frame is not the one built from its command and data");
        return;
    }
    FuzzRequire(parsed.command == CMD_ERROR, "a changed frame did not become CMD_ERROR");
    const std::uint8_t code = parsed.data[0];
    FuzzRequire(code == RC_CHECKSUM_ERROR || code == RC_SIZE_ERROR || code == RC_HEADER_ERROR ||
                    code == RC_COMMAND_NOT_SUPPORT,
                "the parser reported a code other than 1, 2, 3 or 5");
    FuzzRequire(SamePackage(parsed, MakePackage(CMD_ERROR, &code)),
                "the parser's error package is not well-formed");
}

void CheckRoundTrip(const std::vector<std::uint8_t>& input) {
    if (input.size() < 3) {
        return;
    }
    const Package made = MakePackage(input[0], &input[1]);
    const Package parsed = ParsePackage(SerializePackage(made));
    if (DataLength(input[0]) == 0) {
        const std::uint8_t unsupported = RC_COMMAND_NOT_SUPPORT;
        FuzzRequire(SamePackage(parsed, MakePackage(CMD_ERROR, &unsupported)),
                    "an unsupported command did not parse as code 5");
    } else {
        FuzzRequire(SamePackage(parsed, made), "a built package did not survive the round trip");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
    CheckParse(input);
    CheckRoundTrip(input);
    return 0;
}
