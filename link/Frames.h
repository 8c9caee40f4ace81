// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <span>

// One service query: its bytes on the line, its name and the number of its error message.
struct QueryDef {
    quint8 Command;
    quint8 SubCode;
    const char* Name;
    int ErrorNumber;
    bool Slow = false; // erase and garbage collection take the long bound
    // What the link is doing while it waits for this, when not "during the <Name>".
    const char* Doing = nullptr;
    // May be answered with 0x50 first; the real reply follows without a new request.
    bool Interim = false;
    // The name in the trace, when not Name.
    const char* TraceName = nullptr;
};

// Every command byte and sub-code of the service mode, in one place. Block commands name their
// EElite sub-code; the EEfull form adds EEfullSubCodeOffset.
namespace Queries {
inline constexpr QueryDef LinkQuery{0x02, 0x14, "LinkQuery", 0};
inline constexpr QueryDef ChipsetQuery{0x05, 0x21, "ChipsetQuery", 2};
inline constexpr QueryDef NameQuery{0x0E, 0x07, "NameQuery", 3};
inline constexpr QueryDef SWQuery{0x0E, 0x03, "SWQuery", 13};
inline constexpr QueryDef LanguageGroupQuery{0x0E, 0x09, "NameQuery", 12};
inline constexpr QueryDef ExitQuery{0x0E, 0x04, "ExitQuery", 0};
inline constexpr QueryDef MaxBlockIdQuery{0x14, 0x06, "MaxBlockIdQuery", 4};
inline constexpr QueryDef BlockInfoQuery{0x14, 0x05, "BlockInfoQuery", 5};
inline constexpr QueryDef BlockDataQuery{0x14, 0x04, "BlockDataQuery", 6};
inline constexpr QueryDef CollectEEFULLGarbageQuery{0x14, 0x1B, "CollectEEFULLGarbageQuery", 19,
                                                    true};
inline constexpr QueryDef EraseEEPQuery{0x14, 0x09, "EraseEEPQuery", 9, true};
inline constexpr QueryDef WBlockInfoQuery{.Command = 0x14,
                                          .SubCode = 0x01,
                                          .Name = "WBlockInfoQuery",
                                          .ErrorNumber = 15,
                                          .Interim = true};
inline constexpr QueryDef WBlockDataQuery{.Command = 0x14,
                                          .SubCode = 0x02,
                                          .Name = "WBlockDataQuery",
                                          .ErrorNumber = 16,
                                          .Interim = true};
inline constexpr QueryDef WBlockOKQuery{0x14, 0x03, "WBlockOKQuery", 17};
// The boot loader's answer to the probes and its acknowledgement are reported like queries.
inline constexpr QueryDef BootProbe{.Command = 0x00,
                                    .SubCode = 0xA0,
                                    .Name = "&HA5",
                                    .ErrorNumber = 2,
                                    .Doing = "while waiting for the boot loader",
                                    .TraceName = "BootProbe"};
inline constexpr QueryDef BootAcknowledgement{.Command = 0x00,
                                              .SubCode = 0xA5,
                                              .Name = "&HA5",
                                              .ErrorNumber = 2,
                                              .Doing = "during the service boot",
                                              .TraceName = "ServiceBoot"};
} // namespace Queries

inline constexpr quint8 EEfullSubCodeOffset = 0x10;
inline constexpr quint8 NotFoundSubCode = 0x32; // BlockInfoQuery: no such block
inline constexpr quint8 InterimSubCode = 0x50;  // WBlockInfoQuery/WBlockDataQuery: wait on
inline constexpr quint8 LinkReplyLastByte = 0xAA;

// The boot loader handshake.
namespace Boot {
inline constexpr quint8 Probe = 0x55;
inline constexpr quint8 Answer = 0xA0;
inline constexpr quint8 ImageCheck = 0xFE;
inline constexpr quint8 Acknowledgement = 0xA5;
inline constexpr quint8 Refused = 0x5A; // a damaged image: the boot loader waits for probes again
} // namespace Boot

// "Error №5 (BlockInfoQuery)..."
QString ErrorText(const QueryDef& query);
// What the link was doing: "during the LinkQuery", "during BlockDataQuery for block 52".
QString DoingText(const QueryDef& query, std::optional<qint16> blockId);

// The query's name in the trace: "BlockInfoQuery", "BootProbe".
QString TraceNameOf(const QueryDef& query);
// True for the replies whose last byte is a frame check that is tested (the block commands).
bool HasFrameCheck(const QueryDef& query);
// True when both are the same query, in either area's form.
bool SameQuery(const QueryDef& query, const QueryDef& other);

// The query in the form of the block's area.
QueryDef ForArea(const QueryDef& query, bool eefull);

quint8 XorCheck(const QByteArray& bytes);
// Low byte first.
QByteArray WordToText(quint16 value);
QByteArray BytesToText(std::span<const quint8> bytes);

// Command, 0x01, header check, sub-code.
QByteArray ShortRequest(const QueryDef& query);
// Command, length, header check, sub-code, fields, frame check.
QByteArray ChecksummedRequest(const QueryDef& query, const QByteArray& fields);

QByteArray MaxBlockIdRequest(bool eefull);
QByteArray BlockInfoRequest(qint16 blockId);
QByteArray BlockDataRequest(qint16 blockId, qint16 offset, qint16 count);
QByteArray WBlockInfoRequest(qint16 blockId, qint16 length, quint8 version);
QByteArray WBlockDataRequest(qint16 blockId, qint16 offset, const QByteArray& piece);
QByteArray WBlockOKRequest(qint16 blockId);

// The block number a request carries (block reads and writes), if any.
std::optional<qint16> RequestBlockId(const QByteArray& request);
