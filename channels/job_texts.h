// The production job as the operator reads and types it: the title's part, the log
// lines of a change or a refusal, the quantity's reading and numbers with thousands
// separators, in the language selected at start (channels/language.h). UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "channels/lot_room.h"
#include "records/production_job.h"

// value with a comma between groups of three digits: "5,000", "1,000,000".
std::string GroupedNumber(std::uint64_t value);

// A lot's quantity as typed: digits only, a whole number from 1 (at most 18 digits);
// nothing for anything else, the empty text included.
std::optional<std::uint64_t> ParseJobQuantity(std::string_view text);

// The job in the title bar: the set fields among lot, product and operator, in that
// order, joined by " · " ("批号 L123 · 产品 P · 操作员 O"); "" when none is set.
std::string JobTitleText(const ProductionJob& job);

// The pane's line when the operator changes the job: every set field and the quantity,
// or the job cleared.
std::string JobChangedLine(const ProductionJob& job);
// The pane's line at start when a remembered or given job is in use.
std::string JobInUseLine(const ProductionJob& job);
// Start-all or a channel button refused because RequireJob asks for a lot and an
// operator first.
std::string JobRequiredLine();
// A job option of the command line refused: the option as written ("--lot") and the
// problem (JobProblemText); the job stays as it was.
std::string JobOptionRefusedLine(std::string_view option, std::string_view problem);

// A JobTextProblem phrase, or kQuantityProblem, in the selected language.
inline constexpr std::string_view kQuantityProblem = "not a whole number from 1";
std::string JobProblemText(std::string_view problem);

// The lot's progress as the console shows it: "良品 3,412 / 5,000 · 良率 96.8 %"
// ("Good 3,412 of 5,000 · yield 96.8 %"), without a quantity "良品 3,412 · 良率 96.8 %";
// the yield, good / counted with one decimal, is left out while no attempt counts in it
// (counted 0).
std::string LotProgressText(std::uint64_t good, std::optional<std::uint64_t> quantity,
                            std::uint64_t counted);
// The statistics window's line of the current lot: "批号 L123: " and its progress, or
// that it is still being counted; "" with no lot.
std::string LotStatisticsText(std::string_view lot, bool counting, std::uint64_t good,
                              std::optional<std::uint64_t> quantity, std::uint64_t counted);
// Start-all or a channel button refused: the lot has its good devices ("批号 L123 已完成:
// 良品 5,000 / 5,000").
std::string LotCompleteLine(std::string_view lot, std::uint64_t good, std::uint64_t quantity);
// Start-all started fewer channels than were idle because of the lot's quantity: how
// many, and why.
std::string LotCapLine(std::string_view lot, const LotRoom& room, std::uint64_t started);
// Nothing started: the running jobs cover what the lot still needs.
std::string LotCoveredLine(std::string_view lot, const LotRoom& room);
// Nothing started: the lot's good devices are still being counted.
std::string LotCountingLine(std::string_view lot);

// Sockets against their life, shared by the console's pane and the runner's stderr
// ("{how}": how the replacement is confirmed where the line is read).
// From 90 % of the life: "通道 5 烧录座已用 9,000 / 10,000 次".
std::string SocketNearLifeLine(int channelNumber, std::uint64_t insertions, std::uint64_t life);
// At the life: not started, with what to do; confirm says how the replacement is
// confirmed ("--socket-replaced 5", SocketMenuConfirm()).
std::string SocketAtLifeLine(int channelNumber, std::uint64_t insertions, std::uint64_t life,
                             std::string_view confirm);
// The console's way to confirm a replacement: its channel menu's item.
std::string SocketMenuConfirm();
// A replacement recorded, with the socket's insertions until then.
std::string SocketReplacedLine(int channelNumber, std::uint64_t insertionsBefore);
// A replacement the console could not write to sockets.csv (followed by the reason).
std::string SocketReplacementFailedLine(int channelNumber, std::string_view reason);
// Nothing started: the sockets' insertions are still being counted.
std::string SocketsCountingLine();
// The record could not be read: the sockets are not counted (followed by the reason).
std::string SocketsNotCountedLine(std::string_view reason);
