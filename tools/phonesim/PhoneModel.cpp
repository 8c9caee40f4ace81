// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneModel.h"

#include <utility>

namespace {

// The service boot image the boot loader expects, kept here on its own so that the
// virtual phone never trusts the program's copy of it.
const quint8 ExpectedBootImage[104] = {
    0xA5, 0x5A, 0xA5, 0xA5, 0xE6, 0x89, 0x46, 0x14, 0xD1, 0x90, 0xFF, 0x9A, 0xFE, 0x9B, 0xE6,
    0x0C, 0x09, 0x00, 0xE6, 0x8A, 0xBF, 0x04, 0xD1, 0x90, 0xE6, 0x0A, 0xF0, 0x0E, 0xE6, 0x8A,
    0xAF, 0x04, 0xB5, 0x4A, 0xB5, 0xB5, 0xE6, 0x00, 0x40, 0x00, 0xE7, 0xF0, 0x00, 0x00, 0xF7,
    0xF0, 0x00, 0x02, 0xE7, 0xF0, 0x07, 0x00, 0xF7, 0xF0, 0x01, 0x02, 0xE6, 0x03, 0x03, 0x00,
    0xE7, 0xF0, 0x00, 0x00, 0xF7, 0xF0, 0x00, 0xF6, 0xE7, 0xF0, 0x07, 0x00, 0xF7, 0xF0, 0x01,
    0xF6, 0xE7, 0xF0, 0x80, 0x00, 0xF7, 0xF0, 0x02, 0xF6, 0xE7, 0xF0, 0x01, 0x00, 0xF7, 0xF0,
    0x03, 0xF6, 0xE6, 0xF0, 0x80, 0x00, 0x74, 0xF0, 0xE0, 0xEF, 0xB7, 0x48, 0xB7, 0xB7};

constexpr quint8 Probe = 0x55;
constexpr quint8 ProbeAnswer = 0xA0;
// The two answers to a finished image. ImageRefused is also sent for an image that stops short,
// and it is what an Ack fault without an argument puts in place of a one-byte reply.
constexpr quint8 ImageTaken = 0xA5;
constexpr quint8 ImageRefused = 0x5A;
constexpr quint8 ImageCheck = 0xFE;
constexpr quint8 BlockCommand = 0x14;
constexpr quint8 NoSuchBlock = 0x32;
constexpr quint8 Interim = 0x50;
const QByteArray LinkQueryBytes = QByteArray::fromHex("02010314");
// The first byte of every service request: anything else cannot begin one.
constexpr quint8 CommandBytes[] = {0x02, 0x05, 0x0E, BlockCommand};
// With the sub-code and the check this makes 253 + 2 = 255, the most a length byte can hold.
constexpr int MaxDataPiece = 253; // a reply's length byte counts sub-code and check too

// Builds what a correct upload looks like: a length byte of 104, the 104 image bytes and the check
// byte, 106 in all. receiveBootByte stops collecting at that same size.
QByteArray ExpectedBootBytes() {
    QByteArray bytes(1, char(sizeof ExpectedBootImage));
    bytes.append(reinterpret_cast<const char*>(ExpectedBootImage), sizeof ExpectedBootImage);
    bytes.append(char(ImageCheck));
    return bytes;
}

// In a frame with a good header the first three bytes cancel out, since the third is the XOR of
// the other two. The result then depends on the sub-code and the fields.
quint8 Xor(const QByteArray& bytes) {
    quint8 check = 0;
    for (char byte : bytes)
        check ^= quint8(byte);
    return check;
}

// Low byte first, the order Request::word reads: 300 becomes 2C 01. Bits above the sixteenth are
// dropped.
QByteArray Word(int value) {
    QByteArray bytes;
    bytes.append(char(value & 0xFF));
    bytes.append(char((value >> 8) & 0xFF));
    return bytes;
}

bool IsFullArea(qint16 id) {
    return id >= FirstFullAreaId;
}

// Two decimal digits shown as hex digits: 45 goes out as the byte 0x45.
quint8 DecimalAsHex(int value) {
    return quint8(((value / 10) % 10) << 4 | (value % 10));
}

// The map runs in ascending order, so the last block of the area that is met is the highest. An
// area without blocks gives 0.
qint16 HighestHeld(const SimEeprom& blocks, bool fullArea) {
    qint16 highest = 0;
    for (auto it = blocks.cbegin(); it != blocks.cend(); ++it) {
        if (IsFullArea(it.key()) == fullArea)
            highest = it.key();
    }
    return highest;
}

// Works on its own copy, in the order the faults were added, so a later fault sees what an earlier
// one left. Half followed by Surplus turns 5 bytes into 2 and then 4.
QByteArray ApplyByteFaults(QByteArray bytes, const QList<Fault>& faults) {
    for (const Fault& fault : faults) {
        // Checked again for each fault, because Half leaves nothing of a one-byte reply and back()
        // needs a byte.
        if (bytes.isEmpty())
            break;
        switch (fault.kind) {
        case FaultKind::HeaderCheck:
            // The one-byte replies of the boot loader have no header and pass unchanged.
            if (bytes.size() >= 3)
                bytes[2] = char(~quint8(bytes[2]));
            break;
        case FaultKind::FrameCheck:
            bytes.back() = char(~quint8(bytes.back()));
            break;
        case FaultKind::EndAB:
            bytes.back() = char(0xAB);
            break;
        case FaultKind::Ack:
            // Limits this fault to one-byte replies, so a service frame is left as it is.
            if (bytes.size() == 1)
                bytes[0] = char(fault.arg < 0 ? ImageRefused : fault.arg);
            break;
        case FaultKind::Half:
            bytes.truncate(bytes.size() / 2);
            break;
        case FaultKind::Surplus:
            bytes.append(QByteArray(fault.arg < 0 ? 2 : fault.arg, char(0xEE)));
            break;
        default:
            break;
        }
    }
    return bytes;
}

bool Has(const QList<Fault>& faults, FaultKind kind) {
    return std::any_of(faults.cbegin(), faults.cend(),
                       [kind](const Fault& fault) { return fault.kind == kind; });
}

// If two faults of one kind strike the same request, the first one decides. A negative argument
// stands for the fallback the caller gives.
int ArgOf(const QList<Fault>& faults, FaultKind kind, int fallback) {
    for (const Fault& fault : faults) {
        if (fault.kind == kind)
            return fault.arg < 0 ? fallback : fault.arg;
    }
    return fallback;
}

} // namespace

QByteArray EncodeFrame(const Reply& reply) {
    // Counts the sub-code, the fields and the check, but not the three header bytes. A block info
    // reply has three field bytes, so its length is 1 + 3 + 1 = 5 and the frame is 8 bytes long.
    const int length = 1 + int(reply.fields.size()) + (reply.checksummed ? 1 : 0);
    QByteArray bytes;
    bytes.append(char(reply.command));
    bytes.append(char(length));
    bytes.append(char(reply.command ^ quint8(length)));
    bytes.append(char(reply.subCode));
    bytes.append(reply.fields);
    // Must come last, as the check covers the bytes appended so far.
    if (reply.checksummed)
        bytes.append(char(Xor(bytes)));
    return bytes;
}

// The fields start at byte 4, after command, length, header check and sub-code, so word(2) reads
// bytes 8 and 9. There is no bounds check here: the length limits in checkFrame make sure the
// bytes exist before a handler asks.
quint16 Request::word(int index) const {
    return quint16(quint8(frame[4 + 2 * index]) | quint8(frame[5 + 2 * index]) << 8);
}

// The 5 stands for the four bytes before the fields and the check at the end. A WBlockDataQuery
// frame of 29 bytes read from field byte 4 gives 29 - 5 - 4 = 20 bytes of data.
QByteArray Request::fieldBytes(int from) const {
    return frame.mid(4 + from, frame.size() - 5 - from);
}

// Each entry is found by its command and one of two sub-codes, where 0 in the second place means
// there is no other form. The two lengths bound the length byte, so the 26 of WBlockDataQuery
// leaves 26 - 1 - 4 - 1 = 20 data bytes. Names must match RequestNames(), since fault targets are
// compared with them. A new command byte must go into CommandBytes too, or dropStrayByte would
// drop it before a frame could form.
const PhoneModel::RequestKind PhoneModel::Requests[] = {
    {"LinkQuery", 0x02, 0x14, 0, 1, 1, false, &PhoneModel::linkQuery},
    {"ChipsetQuery", 0x05, 0x21, 0, 1, 1, false, &PhoneModel::chipsetQuery},
    {"NameQuery", 0x0E, 0x07, 0, 1, 1, false, &PhoneModel::nameQuery},
    {"SWQuery", 0x0E, 0x03, 0, 1, 1, false, &PhoneModel::swQuery},
    {"LanguageGroupQuery", 0x0E, 0x09, 0, 1, 1, false, &PhoneModel::nameQuery},
    {"ExitQuery", 0x0E, 0x04, 0, 1, 1, false, &PhoneModel::exitQuery},
    {"MaxBlockIdQuery", BlockCommand, 0x06, 0x16, 2, 2, false, &PhoneModel::maxBlockIdQuery},
    {"BlockInfoQuery", BlockCommand, 0x05, 0x15, 4, 4, true, &PhoneModel::blockInfoQuery},
    {"BlockDataQuery", BlockCommand, 0x04, 0x14, 8, 8, true, &PhoneModel::blockDataQuery},
    {"CollectEEFULLGarbageQuery", BlockCommand, 0x1B, 0, 2, 2, false, &PhoneModel::acknowledge},
    {"EraseEEPQuery", BlockCommand, 0x09, 0, 2, 2, false, &PhoneModel::eraseQuery},
    {"WBlockInfoQuery", BlockCommand, 0x01, 0x11, 7, 7, true, &PhoneModel::writeInfoQuery},
    {"WBlockDataQuery", BlockCommand, 0x02, 0x12, 6, 26, true, &PhoneModel::writeDataQuery},
    {"WBlockOKQuery", BlockCommand, 0x03, 0x13, 4, 4, true, &PhoneModel::writeOkQuery},
};

PhoneModel::PhoneModel(const SimPhoneSettings& phoneSettings, const SimEeprom& eeprom,
                       const FaultPlan& plan, TrafficLog& trafficLog)
    : settings(phoneSettings), blocks(eeprom), faults(plan), log(trafficLog) {}

// Takes bytes in whatever portions they come: one call may hold part of a request or several. The
// mode is looked at afresh on each round because serving one request can change how the next byte
// is to be read.
void PhoneModel::receive(const QByteArray& bytes, bool spoiled) {
    input.append(bytes);
    // Counts from the front of the input, so bytes already waiting become suspect too. With 3
    // bytes held and 5 spoiled ones arriving, the mark stands at 8.
    if (spoiled)
        noisyBytes = input.size();
    while (!input.isEmpty()) {
        if (mode == Mode::Service) {
            // A dropped byte or a served frame leads to another round. If neither happened, the
            // rest waits for more bytes or for lineQuiet.
            if (!dropStrayByte() && !takeFrame())
                return;
            continue;
        }
        // Compares as much of the query as has come, so a lone 02 is held back while 02 55 is
        // handed on byte by byte.
        if (mode == Mode::Probing && LinkQueryBytes.startsWith(input.left(LinkQueryBytes.size()))) {
            if (!takeLinkQueryInBootLoader())
                return; // the rest may follow
            continue;
        }
        receiveBootByte(quint8(take(1)[0]));
    }
}

// Ends whatever was left unfinished when the line fell silent. While an image is being taken,
// bytes move from input to image at once, so an unfinished image and an unfinished request are
// held in different places.
void PhoneModel::lineQuiet() {
    if (mode == Mode::TakingImage && !image.isEmpty()) {
        // A boot loader refuses an image that stops short, as one that is wrong.
        takenNoisy = noisyBytes > 0 || takenNoisy;
        reject(QStringLiteral("service boot image stopped short"), image);
        image.clear();
        mode = Mode::Probing;
        // Probes are counted from the start again, so the program has to earn a new probe answer
        // before it can send another image.
        probesSeen = 0;
        deliver(QByteArray(1, char(ImageRefused)), {}, faults.hit(QStringLiteral("Boot")), 0);
    }
    if (input.isEmpty())
        return;
    // Copied first because take empties the input. Going through take also sets takenNoisy, which
    // reject reads.
    const QByteArray held = input;
    take(input.size());
    reject(QStringLiteral("request stopped short"), held);
}

// Takes bytes off the input, noting whether the line noise may have spoiled them.
QByteArray PhoneModel::take(qsizetype count) {
    // Describes the latest take and holds until the next one, so a reject or a handler that
    // follows can tell whether its bytes are suspect. With 8 suspect bytes in front and 3 taken, 5
    // stay suspect.
    takenNoisy = noisyBytes > 0;
    noisyBytes = std::max<qsizetype>(0, noisyBytes - count);
    const QByteArray taken = input.left(count);
    input.remove(0, count);
    return taken;
}

// Init asks a LinkQuery between its probes when they stay unanswered, to find a phone left in
// service mode; a boot loader does not answer it. False while only part of it has come.
bool PhoneModel::takeLinkQueryInBootLoader() {
    // Makes receive stop and keep the part that has come. If no more follows, lineQuiet rejects
    // it.
    if (input.size() < LinkQueryBytes.size())
        return false;
    log.request(take(LinkQueryBytes.size()), QStringLiteral("LinkQuery in the boot loader, not "
                                                            "answered"));
    return true;
}

// In service mode a byte that begins no request is dropped on its own: a probe of an Init that
// looks for a phone left in service mode, or a remnant of a spoiled request.
bool PhoneModel::dropStrayByte() {
    // Needs a non-empty input, which the loop in receive guarantees.
    const quint8 first = quint8(input[0]);
    if (std::find(std::begin(CommandBytes), std::end(CommandBytes), first) !=
        std::end(CommandBytes))
        return false;
    const QByteArray stray = take(1);
    if (first == Probe)
        log.request(stray, QStringLiteral("probe in service mode, not answered"));
    else
        reject(QStringLiteral("no request begins with this byte"), stray);
    return true;
}

// --- Boot loader ---------------------------------------------------------------------------

void PhoneModel::receiveBootByte(quint8 byte) {
    // A probe before the image starts may follow a late answer: answer it again.
    if (byte == Probe && (mode == Mode::Probing || image.isEmpty())) {
        answerProbe();
        return;
    }
    // In this mode no image has been invited yet, so the byte is reported and not collected.
    if (mode == Mode::Probing) {
        reject(QStringLiteral("byte in the boot loader before its probe was answered"),
               QByteArray(1, char(byte)));
        return;
    }
    image.append(char(byte));
    // The first byte gives the image length, and 2 more account for that byte and the check. A
    // first byte of 104 completes the image at 106 bytes, while a wrong one ends it at another
    // size and the comparison then fails.
    if (image.size() == 2 + quint8(image[0]))
        finishImage();
}

void PhoneModel::answerProbe() {
    ++probesSeen;
    log.request(QByteArray(1, char(Probe)), QStringLiteral("probe %1").arg(probesSeen));
    // With answerProbe at 3 the first two probes stay unanswered and the third switches the mode.
    const bool answered = probesSeen >= settings.answerProbe;
    if (answered)
        mode = Mode::TakingImage;
    const QByteArray answer = answered ? QByteArray(1, char(ProbeAnswer)) : QByteArray();
    // Called for unanswered probes as well, so they count towards a fault's N and a hang-up can
    // still strike them. Boot loader replies go out with no latency.
    deliver(answer, {}, faults.hit(QStringLiteral("Probe")), 0);
}

void PhoneModel::finishImage() {
    const bool good = image == ExpectedBootBytes();
    log.request(image, good ? QStringLiteral("service boot image")
                            : QStringLiteral("service boot image, not the expected one"));
    // Cleared only after it was compared and logged. An empty image is also what lets
    // receiveBootByte take the next 0x55 as a probe.
    image.clear();
    mode = good ? Mode::Service : Mode::Probing;
    probesSeen = 0;
    // A new service session starts without a half-written block and without a last stored one, so
    // an early WBlockOKQuery is not taken for a repeat. The stored blocks themselves remain.
    pending = PendingWrite();
    lastStored.reset();
    const QByteArray ack(1, char(good ? ImageTaken : ImageRefused));
    deliver(ack, {}, faults.hit(QStringLiteral("Boot")), 0);
}

// --- Service mode --------------------------------------------------------------------------

// Takes one whole frame off the input and serves it; false while the frame is incomplete.
// A broken header leaves nothing to find the next frame by, so what is held is dropped.
bool PhoneModel::takeFrame() {
    if (input.size() < 3)
        return false;
    // Length 0 is refused even with a matching header, as in 14 00 14, because such a frame would
    // have no sub-code for findKind to read.
    if (quint8(input[2]) != (quint8(input[0]) ^ quint8(input[1])) || input[1] == 0) {
        const QString what =
            input[1] == 0 ? QStringLiteral("length byte 0") : QStringLiteral("header check wrong");
        reject(what, take(input.size()));
        return false;
    }
    const int length = quint8(input[1]);
    // The length byte leaves out the three header bytes: 02 01 03 14 has length 1 and is complete
    // at 4 bytes.
    if (input.size() < length + 3)
        return false;
    serve(Request{take(length + 3)});
    return true;
}

// Runs one request from check to reply. A frame that fails checkFrame returns early, so it is not
// counted for faults and does not release a held reply.
void PhoneModel::serve(const Request& request) {
    const RequestKind* kind = findKind(request);
    if (!checkFrame(request, kind))
        return;
    log.request(request.frame, QLatin1String(kind->name));
    // Sends a reply held back by a Late fault ahead of this request's own. The exchange empties
    // heldBack first, leaving it free for a reply that is held back now.
    sendOut(std::exchange(heldBack, {}));
    // Taken before the handler runs: some faults change what the phone stores.
    aimedNow = faults.hit(QLatin1String(kind->name));
    const std::optional<Reply> reply = (this->*kind->handler)(request);
    // No reply means that the handler rejected the request or that it was an ExitQuery.
    if (reply)
        answer(*reply, aimedNow);
    else if (kind->handler ==
             &PhoneModel::exitQuery) // unanswered, but a hang-up may be aimed at it
        deliver(QByteArray(), {}, aimedNow, 0);
}

const PhoneModel::RequestKind* PhoneModel::findKind(const Request& request) const {
    for (const RequestKind& entry : Requests) {
        // The test for 0 keeps a request with sub-code 0 from matching an entry that has no second
        // form.
        const bool subCodeFits = request.subCode() == entry.eliteSubCode ||
                                 (entry.fullSubCode != 0 && request.subCode() == entry.fullSubCode);
        if (request.command() == entry.command && subCodeFits)
            return &entry;
    }
    return nullptr;
}

// The order of the checks matters. The kind supplies the name and the limits, and the length must
// fit before word(0) may read the block number.
bool PhoneModel::checkFrame(const Request& request, const RequestKind* kind) {
    if (!kind) {
        reject(QStringLiteral("unknown command or sub-code"), request.frame);
        return false;
    }
    const QString name = QLatin1String(kind->name);
    if (request.length() < kind->minLength || request.length() > kind->maxLength) {
        reject(QStringLiteral("length byte does not fit %1").arg(name), request.frame);
        return false;
    }
    // A length of 1 is a bare sub-code, as in a LinkQuery, and has no check byte to compare.
    if (request.length() >= 2 &&
        Xor(request.frame.left(request.frame.size() - 1)) != quint8(request.frame.back())) {
        reject(QStringLiteral("frame check wrong in %1").arg(name), request.frame);
        return false;
    }
    if (kind->carriesBlockId) {
        const bool fullForm = request.subCode() == kind->fullSubCode;
        // Block 5005 has to be asked for with the full-area sub-code, 0x15 for a BlockInfoQuery.
        // The same number with 0x05 is rejected.
        if (fullForm != IsFullArea(qint16(request.word(0)))) {
            reject(QStringLiteral("%1 with the sub-code of the other area").arg(name),
                   request.frame);
            return false;
        }
    }
    return true;
}

void PhoneModel::answer(Reply reply, const QList<Fault>& aimed) {
    if (Has(aimed, FaultKind::Absent))
        reply = Reply{BlockCommand, NoSuchBlock, {}, true};
    // Comes after Absent and before encoding, so both faults together give sub-code 0x32 + 1 =
    // 0x33, and the frame check still fits the changed byte.
    if (Has(aimed, FaultKind::SubCode))
        reply.subCode = quint8(ArgOf(aimed, FaultKind::SubCode, reply.subCode + 1));
    QList<Outgoing> interims;
    const int interimCount =
        Has(aimed, FaultKind::Interim) ? ArgOf(aimed, FaultKind::Interim, 1) : 0;
    // The interim replies are encoded here and join the list ahead of the real reply, so byte
    // faults such as Half or FrameCheck do not touch them.
    for (int k = 0; k < interimCount; ++k)
        interims.append(Outgoing{EncodeFrame(Reply{reply.command, Interim, {}, true})});
    deliver(EncodeFrame(reply), interims, aimed, settings.latencyMs);
}

// Turns a reply and the faults aimed at it into the pieces to send. Empty bytes are allowed and
// mean that there is no answer, though faults are still logged and a hang-up still happens.
void PhoneModel::deliver(const QByteArray& bytes, QList<Outgoing> pieces, const QList<Fault>& aimed,
                         int latencyMs) {
    for (const Fault& fault : aimed)
        log.note(QStringLiteral("fault %1 on %2").arg(FaultName(fault.kind), fault.target));
    // Drops the real reply alone, so Interim and Silent together send the interim replies and
    // nothing after them.
    if (!Has(aimed, FaultKind::Silent))
        pieces.append(Outgoing{ApplyByteFaults(bytes, aimed)});
    // Removes what has no bytes, such as an unanswered probe or a one-byte reply cut in half,
    // before the first and last piece are picked below.
    pieces.removeIf([](const Outgoing& piece) { return piece.bytes.isEmpty(); });
    const bool hangUp = Has(aimed, FaultKind::HangUp);
    if (pieces.isEmpty() && !hangUp)
        return;
    // A hang-up without a reply needs a piece to carry it, and front() and back() need the list
    // not to be empty.
    if (pieces.isEmpty())
        pieces.append(Outgoing{});
    // Set on the first piece alone, so the wait happens once. With a latency of 20 and a Delay
    // fault without an argument it is 20 + 1000 = 1020 ms.
    pieces.front().delayMs =
        latencyMs + (Has(aimed, FaultKind::Delay) ? ArgOf(aimed, FaultKind::Delay, 1000) : 0);
    // Set on the last piece, so interim replies and the real one go out before the line closes.
    pieces.back().hangUp = hangUp;
    for (Outgoing& piece : pieces)
        piece.bytewise = Has(aimed, FaultKind::Bytewise);
    if (Has(aimed, FaultKind::Late)) {
        // Counted from the next request, which the program sends once it has given up on this.
        pieces.front().delayMs = ArgOf(aimed, FaultKind::Late, 100);
        // Stays here until serve accepts another request.
        heldBack = pieces;
        return;
    }
    sendOut(pieces);
}

void PhoneModel::sendOut(const QList<Outgoing>& pieces) {
    for (const Outgoing& piece : pieces) {
        // Logged here and not when the reply is built, so a late reply shows up in the log at the
        // point where it is handed on. A piece that carries just a hang-up has no bytes to log.
        if (!piece.bytes.isEmpty())
            log.reply(piece.bytes);
        if (send)
            send(piece);
    }
}

// What the line noise may have spoiled is a fault of the line, not of the program: logged, not
// answered, no violation.
void PhoneModel::reject(const QString& what, const QByteArray& bytes) {
    // Judges by the latest take, so a caller must have taken the bytes it complains about before
    // calling this.
    if (takenNoisy) {
        log.note(QStringLiteral("spoiled by the line noise, not answered: %1: %2")
                     .arg(what, HexText(bytes)));
        return;
    }
    log.violation(what, bytes);
    if (violated)
        violated(QStringLiteral("%1: %2").arg(what, HexText(bytes)));
}

void PhoneModel::storeChanged() {
    if (changed)
        changed(blocks);
}

// --- Identification ------------------------------------------------------------------------

std::optional<Reply> PhoneModel::linkQuery(const Request& request) {
    // Sent without a frame check, which makes the length 1 + 1 = 2 and the frame 02 02 00 14 AA.
    return Reply{request.command(), request.subCode(), QByteArray(1, char(0xAA)), false};
}

std::optional<Reply> PhoneModel::chipsetQuery(const Request& request) {
    return Reply{request.command(), request.subCode(), Word(settings.chipset), true};
}

// The text ends with a zero byte; the frame check after it is not part of the text.
std::optional<Reply> PhoneModel::nameQuery(const Request& request) {
    // Two requests share this handler: 0x07 asks for the name, and the other sub-code leading
    // here, 0x09, for the language group.
    const QByteArray& text = request.subCode() == 0x07 ? settings.name : settings.languageGroup;
    return Reply{request.command(), request.subCode(), text + QByteArray(1, '\0'), true};
}

// The version is read from the last byte of the reply, so nothing may follow it.
std::optional<Reply> PhoneModel::swQuery(const Request& request) {
    const QByteArray version(1, char(DecimalAsHex(settings.swVersion)));
    return Reply{request.command(), request.subCode(), version, false};
}

std::optional<Reply> PhoneModel::exitQuery(const Request&) {
    // finishImage left the probe count at 0, so counting starts afresh. Blocks written so far are
    // kept for the next session.
    mode = Mode::Probing;
    log.note(QStringLiteral("back in the boot loader"));
    return std::nullopt;
}

// --- Block reads ---------------------------------------------------------------------------

std::optional<Reply> PhoneModel::maxBlockIdQuery(const Request& request) {
    const bool fullArea = request.subCode() == 0x16;
    const std::optional<qint16>& chosen = fullArea ? settings.maxFullId : settings.maxEliteId;
    // A value from the settings wins over what is stored, so the phone can report a highest number
    // that its blocks do not bear out.
    const qint16 highest = chosen.value_or(HighestHeld(blocks, fullArea));
    return Reply{BlockCommand, request.subCode(), Word(highest), true};
}

std::optional<Reply> PhoneModel::blockInfoQuery(const Request& request) {
    // The cast makes the number signed like the keys of the map, so FF FF looks up block -1.
    const auto found = blocks.constFind(qint16(request.word(0)));
    if (found == blocks.cend())
        return Reply{BlockCommand, NoSuchBlock, {}, true};
    // Size first, then version: 300 bytes of version 2 give the fields 2C 01 02.
    const QByteArray fields = Word(int(found->data.size())) + QByteArray(1, char(found->version));
    return Reply{BlockCommand, request.subCode(), fields, true};
}

std::optional<Reply> PhoneModel::blockDataQuery(const Request& request) {
    const auto found = blocks.constFind(qint16(request.word(0)));
    if (found == blocks.cend())
        return Reply{BlockCommand, NoSuchBlock, {}, true};
    // A request for 1000 bytes gets at most 253, and the rest has to be asked for with a higher
    // offset. An offset past the end gives a good reply without data.
    const int count = std::min<int>(request.word(2), MaxDataPiece);
    return Reply{BlockCommand, request.subCode(), found->data.mid(request.word(1), count), true};
}

// --- Block writes --------------------------------------------------------------------------

std::optional<Reply> PhoneModel::acknowledge(const Request& request) {
    // Repeats the sub-code with no fields, so 0x1B is answered with 14 02 16 1B 1B. The garbage
    // query comes straight here and changes no block.
    return Reply{BlockCommand, request.subCode(), {}, true};
}

std::optional<Reply> PhoneModel::eraseQuery(const Request& request) {
    blocks.clear();
    // Forgets the write in progress as well, so a later WBlockOKQuery cannot bring back a block
    // begun before the erase or be acknowledged as a repeat of an erased one.
    pending = PendingWrite();
    lastStored.reset();
    storeChanged();
    return acknowledge(request);
}

// The block in progress asked for again starts it again: its reply was lost.
std::optional<Reply> PhoneModel::writeInfoQuery(const Request& request) {
    const qint16 id = qint16(request.word(0));
    if (pending.active)
        log.note(pending.id == id ? QStringLiteral("block %1 started again").arg(id)
                                  : QStringLiteral("block %1 left unfinished").arg(pending.id));
    // The version sits at byte 8, behind the number and the length. The stored block of this
    // number stays untouched until the WBlockOKQuery, and the noise mark is kept to judge later
    // pieces by.
    pending = PendingWrite{id, request.word(1), quint8(request.frame[8]), {}, true, takenNoisy};
    return acknowledge(request);
}

// A piece sent again lands on the bytes it carried the first time.
std::optional<Reply> PhoneModel::writeDataQuery(const Request& request) {
    // Skips the block number and the offset, two bytes each.
    const QByteArray piece = request.fieldBytes(4);
    const int offset = request.word(1);
    const bool inBlock = pending.active && pending.id == qint16(request.word(0));
    // New data must join on without a gap and stay within the announced length. With 20 of 50
    // bytes held, the next piece starts at 20 and brings at most 30.
    const bool next =
        offset == pending.data.size() && pending.data.size() + piece.size() <= pending.length;
    // A repeat must lie wholly within what is held. With 20 bytes held, 20 at offset 0 are
    // accepted, but 20 at offset 10 would end at 30 and are refused.
    const bool again = offset + piece.size() <= pending.data.size();
    if (!inBlock || (!next && !again)) {
        // A block begun by a spoiled WBlockInfoQuery puts the right pieces out of step.
        takenNoisy = takenNoisy || pending.noisy;
        reject(QStringLiteral("WBlockDataQuery out of step with its WBlockInfoQuery"),
               request.frame);
        return std::nullopt;
    }
    if (next) {
        pending.data.append(piece);
    } else {
        log.note(QStringLiteral("block %1: the piece at %2 again").arg(pending.id).arg(offset));
        // Replaces as many bytes as it brings, so the size, and with it the next expected offset,
        // stays the same.
        pending.data.replace(offset, piece.size(), piece);
    }
    return acknowledge(request);
}

std::optional<Reply> PhoneModel::writeOkQuery(const Request& request) {
    const qint16 id = qint16(request.word(0));
    // A block announced with length 0 is complete without a data piece.
    const bool complete =
        pending.active && pending.id == id && pending.data.size() == pending.length;
    // Its reply was lost: the block is stored already.
    if (!pending.active && lastStored == id) {
        // Acknowledged without storing again, so neither storeWritten nor storeChanged runs a
        // second time.
        log.note(QStringLiteral("block %1 stored already").arg(id));
        return acknowledge(request);
    }
    if (!complete) {
        takenNoisy = takenNoisy || pending.noisy;
        reject(QStringLiteral("WBlockOKQuery for a block not written in full"), request.frame);
        return std::nullopt;
    }
    // Must run before pending is reset, as storeWritten takes the block number from it.
    storeWritten(SimBlock{pending.version, pending.data});
    // Set even when a Drop fault kept the block out, so a repeated WBlockOKQuery still gets its
    // good reply.
    lastStored = id;
    pending = PendingWrite();
    storeChanged();
    return acknowledge(request);
}

// A phone that lies: the OK is good, but what it keeps is not what came.
void PhoneModel::storeWritten(SimBlock block) {
    // Returns before WrongByte is looked at, so Drop wins if both are aimed here. An older block
    // of the same number stays as it was.
    if (Has(aimedNow, FaultKind::Drop)) {
        log.note(QStringLiteral("block %1 dropped").arg(pending.id));
        return;
    }
    if (Has(aimedNow, FaultKind::WrongByte)) {
        const int offset = ArgOf(aimedNow, FaultKind::WrongByte, 0);
        // For a block of 3 bytes, argument 2 inverts the last one, while argument 5 finds no byte
        // and raises the version instead, with 255 going round to 0.
        if (offset < block.data.size())
            block.data[offset] = char(~quint8(block.data[offset]));
        else
            block.version = quint8(block.version + 1); // no such byte: the version is wrong
        log.note(QStringLiteral("block %1 stored wrong").arg(pending.id));
    }
    // Replaces an earlier block of the same number together with its version.
    blocks.insert(pending.id, block);
}
