// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual phone's request parser on any byte stream. Input: one flag byte (bit 0: the
// phone has taken the service boot image already; bits 1 to 4: bytes per read, 1 to 16), then
// the stream. Whatever comes in, the phone answers only with whole frames or single boot
// bytes and never crashes.
#include "FuzzCheck.h"
#include "PhoneModel.h"
#include "ServiceBoot.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr quint8 Probe = 0x55;
constexpr quint8 ImageCheck = 0xFE;

QByteArray ServiceBootBytes() {
    const QByteArray image = ServiceBootImage();
    return QByteArray(1, char(Probe)) + char(image.size()) + image + char(ImageCheck);
}

// Every piece the phone sends is one boot byte or frames with a right header and length.
void CheckSent(const Outgoing& piece) {
    QByteArrayView rest(piece.bytes);
    if (rest.size() == 1)
        return;
    while (!rest.isEmpty()) {
        FUZZ_CHECK(rest.size() >= 4);
        FUZZ_CHECK(quint8(rest[2]) == (quint8(rest[0]) ^ quint8(rest[1])));
        const qsizetype frameSize = quint8(rest[1]) + 3;
        FUZZ_CHECK(frameSize <= rest.size());
        rest = rest.sliced(frameSize);
    }
}

SimEeprom SomeBlocks() {
    SimEeprom blocks;
    blocks.insert(52, SimBlock{1, QByteArray(300, 'a')});
    blocks.insert(5120, SimBlock{7, "xy"});
    return blocks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool booted = (data[0] & 1) != 0;
    const qsizetype perRead = (data[0] >> 1) % 16 + 1;
    const QByteArray stream =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    TrafficLog log; // not opened: writes nothing
    PhoneModel phone(SimPhoneSettings{}, SomeBlocks(), FaultPlan{}, log);
    QList<QByteArray> sent;
    phone.send = [&sent](const Outgoing& piece) {
        CheckSent(piece);
        FUZZ_CHECK(!piece.hangUp);
        sent.append(piece.bytes);
    };
    if (booted) {
        phone.receive(ServiceBootBytes());
        // The probe answer and the acknowledgement of a good image.
        FUZZ_CHECK(sent == QList<QByteArray>({"\xA0", "\xA5"}));
    }
    for (qsizetype at = 0; at < stream.size(); at += perRead)
        phone.receive(stream.mid(at, perRead));
    for (auto it = phone.eeprom().cbegin(); it != phone.eeprom().cend(); ++it)
        FUZZ_CHECK(it->data.size() <= 0xFFFF);
    return 0;
}
