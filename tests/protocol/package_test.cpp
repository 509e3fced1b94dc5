/*
 * Pins the frame that packages travel in: two header bytes, a command, a two-byte length, the
 * data, a four-byte checksum and two tailer bytes. MakePackage fills a package from a command and
 * payload, SerializePackage turns it into bytes and ParsePackage reads them back. A rejected frame
 * comes back as a CMD_ERROR package whose data byte is the reason, so failures are compared as
 * whole packages too. Literal hex frames fix the bytes independently of the round trips.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/package.h"
#include "protocol/result_code.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& text) {
    Bytes bytes;
    // Each step passes two digits and a separator. The bound i + 2 lets in the last pair, which
    // has no space after it: in "41 54" the pairs start at 0 and 3.
    for (std::size_t i = 0; i + 2 <= text.size(); i += 3) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

bool SamePackage(const Package& a, const Package& b) {
    // The serialized bytes carry only the data that length covers, so a stray data[1] in a
    // one-byte command would show only in the direct comparison.
    return SerializePackage(a) == SerializePackage(b) && a.data[0] == b.data[0] &&
           a.data[1] == b.data[1];
}

Package ErrorOf(ResultCode code) {
    return MakePackage(CMD_ERROR, &code);
}

struct WorkedFrame {
    const char* name;
    std::uint8_t command;
    Bytes payload;
    const char* wire;
};

TEST(PackageTest, WorkedFramesMatchByteForByte) {
    // In the status reply, 05 is the command, 02 00 the length 2, 00 01 the data and 70 80 CC D3
    // the checksum 0xD3CC8070, low byte first.
    const WorkedFrame frames[] = {
        {"link check", CMD_LINK_CHECK, {0x00}, "41 54 01 01 00 00 4E D2 3A 98 45 44"},
        {"channel check 0", CMD_CHANNEL_CHECK, {0x00}, "41 54 02 01 00 00 A0 7D 8F 8A 45 44"},
        {"channel start 0",
         CMD_CHANNEL_START,
         {0x00, 0x00},
         "41 54 03 02 00 00 00 46 45 8B 2B 45 44"},
        {"status query 0", CMD_STATUS_QUERY, {0x00}, "41 54 04 01 00 00 7C 22 E4 AF 45 44"},
        {"status reply 00 01",
         CMD_STATUS_REPLY,
         {0x00, 0x01},
         "41 54 05 02 00 00 01 70 80 CC D3 45 44"},
        {"ack", CMD_ACK, {0x00}, "41 54 FE 01 00 00 BF D4 3F 46 45 44"},
        {"error code 2", CMD_ERROR, {0x02}, "41 54 FF 01 00 02 F6 D2 8D 10 45 44"},
    };
    for (const WorkedFrame& frame : frames) {
        SCOPED_TRACE(frame.name);
        const Package package = MakePackage(frame.command, frame.payload.data());
        EXPECT_EQ(SerializePackage(package), Hex(frame.wire));
        EXPECT_TRUE(SamePackage(ParsePackage(Hex(frame.wire)), package));
    }
}

TEST(PackageTest, MakePackageReadsExactlyTheDataLength) {
    const std::uint8_t payload[2] = {7, 9};
    const Package start = MakePackage(CMD_CHANNEL_START, payload);
    EXPECT_EQ(start.length, 2);
    EXPECT_EQ(start.data[0], 7);
    EXPECT_EQ(start.data[1], 9);
    // The same payload with a one-byte command: the 9 is left unread and data[1] stays 0.
    const Package link = MakePackage(CMD_LINK_CHECK, payload);
    EXPECT_EQ(link.length, 1);
    EXPECT_EQ(link.data[0], 7);
    EXPECT_EQ(link.data[1], 0);
    // An unsupported command reads nothing: a null payload is fine.
    const Package unsupported = MakePackage(0, nullptr);
    EXPECT_EQ(unsupported.length, 0);
    EXPECT_EQ(SerializePackage(unsupported).size(), kFrameOverhead);
}

TEST(PackageTest, DataLengthOfEveryCode) {
    for (int code = 0; code < 256; ++code) {
        std::uint16_t expected = 0;
        if (code == 1 || code == 2 || code == 4 || code == 254 || code == 255) {
            expected = 1;
        } else if (code == 3 || code == 5) {
            expected = 2;
        }
        EXPECT_EQ(DataLength(static_cast<std::uint8_t>(code)), expected) << "code " << code;
    }
}

// The parser's tests in their order: the first failing test decides the code.
TEST(PackageTest, ParserTestsInOrder) {
    // Header at 0 and 1, command at 2, length at 3 and 4, data at 5, checksum at 6 to 9, tailer
    // from 10; the indexes given to with() rely on this.
    const Bytes valid = Hex("41 54 02 01 00 05 2F 89 E5 FA 45 44");
    ASSERT_EQ(ParsePackage(valid).command, CMD_CHANNEL_CHECK) << "fixture must be valid";

    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes bytes = valid;
        bytes[at] = value;
        return bytes;
    };
    Bytes extraByte = valid;
    extraByte.push_back(0x00);
    Bytes badHeaderShort = {'X', 'T', 1, 2, 3, 4, 5, 6, 7, 8, 'E', 'D', 9, 9};
    Bytes badHeaderAndSize = badHeaderShort;
    // The length field 02 03 claims 770 data bytes, so header and size are both wrong and the
    // header must be reported.
    badHeaderAndSize.resize(20, 0);
    // Command 3 claiming one data byte, with a size that matches the claim.
    Bytes startWithLengthOne = Hex("41 54 03 01 00 00 00 00 00 00 45 44");
    // The checksum is right for the three zero bytes and 11 bytes fit length 0, so only the
    // command is left to reject.
    Bytes command0 = Hex("41 54 00 00 00 12 D9 41 FF 45 44");
    Bytes badTailer = with(10, 'X');

    struct Case {
        const char* name;
        Bytes bytes;
        std::uint8_t command;
        ResultCode code;  // for CMD_ERROR results
    };
    // Fewer than 11 bytes is a size error even with a bad header; from there the header is tested
    // before the exact size, and the size before the checksum. Command 2 changed to 4 keeps length
    // 1 and reaches the checksum, while 3 needs two bytes and stops at the size.
    const Case cases[] = {
        {"empty", {}, CMD_ERROR, RC_SIZE_ERROR},
        {"ten bytes", Bytes(valid.begin(), valid.begin() + 10), CMD_ERROR, RC_SIZE_ERROR},
        {"ten bytes, bad header", Bytes(10, 0x00), CMD_ERROR, RC_SIZE_ERROR},
        {"bad header", with(0, 'B'), CMD_ERROR, RC_HEADER_ERROR},
        {"bad header and size", badHeaderAndSize, CMD_ERROR, RC_HEADER_ERROR},
        {"one extra byte", extraByte, CMD_ERROR, RC_SIZE_ERROR},
        {"length field says 2", with(3, 2), CMD_ERROR, RC_SIZE_ERROR},
        {"length high byte set", with(4, 1), CMD_ERROR, RC_SIZE_ERROR},
        {"command 3 with length 1", startWithLengthOne, CMD_ERROR, RC_SIZE_ERROR},
        {"data bit flipped", with(5, 0x04), CMD_ERROR, RC_CHECKSUM_ERROR},
        {"checksum bit flipped", with(7, 0x88), CMD_ERROR, RC_CHECKSUM_ERROR},
        {"command flipped, same length", with(2, 4), CMD_ERROR, RC_CHECKSUM_ERROR},
        {"command flipped, other length", with(2, 3), CMD_ERROR, RC_SIZE_ERROR},
        {"unsupported command 0", command0, CMD_ERROR, RC_COMMAND_NOT_SUPPORT},
        {"tailer not checked", badTailer, CMD_CHANNEL_CHECK, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Package parsed = ParsePackage(c.bytes);
        EXPECT_EQ(parsed.command, c.command);
        if (c.command == CMD_ERROR) {
            EXPECT_TRUE(SamePackage(parsed, ErrorOf(c.code)))
                << "code " << static_cast<int>(parsed.data[0]);
        } else {
            // The one row that parses uses code for its expected data byte, 5.
            EXPECT_EQ(parsed.data[0], c.code);
        }
    }
    EXPECT_EQ(ParsePackage(badTailer).tailer[0], 'X') << "the tailer is kept as received";
}

TEST(PackageTest, EveryCommandRoundTripsWithEdgePayloads) {
    const std::uint8_t commands[] = {CMD_LINK_CHECK,   CMD_CHANNEL_CHECK, CMD_CHANNEL_START,
                                     CMD_STATUS_QUERY, CMD_STATUS_REPLY,  CMD_ACK,
                                     CMD_ERROR};
    // The last two pairs are the tailer and header bytes themselves, which must pass as plain
    // data.
    const std::uint8_t payloads[][2] = {{0, 0}, {0xFF, 0xFF}, {23, 0}, {0x45, 0x44}, {0x41, 0x54}};
    for (std::uint8_t command : commands) {
        for (const auto& payload : payloads) {
            SCOPED_TRACE(testing::Message() << "command " << int(command) << " payload "
                                            << int(payload[0]) << "," << int(payload[1]));
            const Package made = MakePackage(command, payload);
            EXPECT_TRUE(SamePackage(ParsePackage(SerializePackage(made)), made));
        }
    }
}

TEST(PackageTest, SerializeWritesStoredFieldsUnchanged) {
    Package package = MakePackage(CMD_ACK, reinterpret_cast<const std::uint8_t*>("\x01"));
    package.checksum = 0x01020304;
    package.tailer[0] = 'x';
    // Both fields were altered after MakePackage set them and must not be recomputed: 0x01020304
    // comes out as 04 03 02 01, and the second tailer byte is still 'D'.
    const Bytes bytes = SerializePackage(package);
    EXPECT_EQ(bytes, (Bytes{0x41, 0x54, 0xFE, 0x01, 0x00, 0x01, 0x04, 0x03, 0x02, 0x01, 'x', 'D'}));
}

TEST(PackageTest, EmptyPackageHasOnlyHeaderAndTailer) {
    const Package empty = EmptyPackage();
    // The checksum is zero, not the 12 D9 41 FF that the same zero command and length carry in the
    // parser's test.
    EXPECT_EQ(SerializePackage(empty), Hex("41 54 00 00 00 00 00 00 00 45 44"));
    EXPECT_EQ(empty.data[0], 0);
    EXPECT_EQ(empty.data[1], 0);
}

}  // namespace
