/*
 * Replaces some planned replies with a randomly chosen fault. Apply first draws whether to
 * interfere, then which of six kinds, and rewrites the plan's pieces; the reply itself is left
 * alone. Each draw advances the one generator, so adding, removing or reordering draws changes the
 * faults that follow for a given seed.
 */
#include "tools/simulator/fault_injector.h"

#include "tools/simulator/controller.h"

namespace {

ReplyPlan Single(const Package& package) {
    return SplitEvenly(SerializePackage(package), 1, 0);
}

}  // namespace

std::string FaultInjector::Apply(const Package& reply, ReplyPlan& plan) {
    // The draw is 0 to 99, so 0 percent never interferes and 100 always does.
    if (static_cast<int>(Below(100)) >= percent_) {
        return "";
    }
    const std::vector<std::uint8_t> bytes = SerializePackage(reply);
    const std::uint32_t kind = Below(6);
    switch (kind) {
        case 0: {
            // Never begins with A, so the console rejects it at the second byte.
            ReplyPiece piece;
            // Gives 4 to 10 bytes.
            const std::uint32_t count = 4 + Below(7);
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint8_t byte = static_cast<std::uint8_t>(Below(256));
                if (i == 0 && byte == 'A') {
                    byte = 0x00;
                }
                piece.bytes.push_back(byte);
            }
            plan.pieces = {piece};
            return "garbage";
        }
        case 1:
            plan.pieces.clear();
            return "drop";
        case 2:
        case 3: {
            const bool overLimit = kind == 3;
            // Cut where the first part does not end in E,D: the console would take
            // such a part for the whole reply.
            std::size_t at = 1 + Below(static_cast<std::uint32_t>(bytes.size() - 1));
            // The first draw leaves both parts at least one byte. One step back is enough, as the
            // part then ends in E, and the cut never falls below 1.
            while (at >= 2 && bytes[at - 2] == 'E' && bytes[at - 1] == 'D') {
                --at;
            }
            plan.pieces = {{{bytes.begin(), bytes.begin() + at}, 0},
                           {{bytes.begin() + at, bytes.end()},
                            overLimit ? kGapOverLimitMs : kGapUnderLimitMs}};
            return overLimit ? "split-long" : "split-short";
        }
        case 4:
            plan = Single(ErrorReply(static_cast<std::uint8_t>(Below(16))));
            return "error";
        default:
            // An ack is replaced by a status reply and anything else by an ack, so the command is
            // always one the request did not call for.
            plan = Single(reply.command == CMD_ACK ? StatusReply(reply.data[0], 1) : AckPackage());
            return "wrong-command";
    }
}
