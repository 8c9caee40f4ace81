// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockPhone.h"
#include "FakePhonePort.h"
#include "LinkTestSupport.h"

#include <functional>

inline const QByteArray ProbeByte = Hex("55");

// A whole phone behind the fake port: the boot loader, the service mode's identification and
// its blocks. Requests are told apart by their bytes, independently of the link's own code.
struct ServicePhone {
    int AnswerProbe = 1; // probes before this one stay unanswered
    QByteArray LinkReply = Hex("02020014AA");
    QByteArray ChipsetReply = Frame(0x05, 0x21, Hex("3412"));
    BlockPhone Blocks;
    std::function<void(const QByteArray&)> OnRequest; // acts when a request arrives
    int Probes = 0;

    FakePhonePort::Answer Answer(const QByteArray& written) {
        if (OnRequest)
            OnRequest(written);
        if (written == ProbeByte)
            return ++Probes >= AnswerProbe ? FakePhonePort::Answer{{Hex("A0")}}
                                           : FakePhonePort::Answer{};
        if (written == Hex("FE"))
            return {{Hex("A5")}};
        if (written.size() < 4)
            return {};
        switch (quint8(written[0])) {
        case 0x02:
            return {{LinkReply}};
        case 0x05:
            return {{ChipsetReply}};
        case 0x0E:
            return NameQueryAnswer(quint8(written[3]));
        case 0x14:
            return Blocks.Answer(written);
        default:
            return {}; // the boot image
        }
    }

    static FakePhonePort::Answer NameQueryAnswer(quint8 subCode) {
        switch (subCode) {
        case 0x07:
            return {{Hex("0E050B0741420043")}}; // "AB"
        case 0x03:
            return {{Hex("0E020C0345")}}; // 45
        case 0x09:
            return {{Hex("0E040A09585900")}}; // "XY"
        default:
            return {}; // the ExitQuery is not answered
        }
    }
};
