// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"
#include "FakePhonePort.h"
#include "LinkTestSupport.h"

#include <QMap>

// A phone's EEPROM behind the fake port: answers the block commands from its own blocks and
// keeps what is written. Requests are taken apart by their byte positions, independently of
// the link's own request code.
struct BlockPhone {
    qint16 HighestLite = 0;
    qint16 HighestFull = 0;
    QMap<qint16, EepromBlock> Blocks;
    QList<qint16> InfoAsked;    // numbers of every BlockInfoQuery
    QList<QByteArray> Commands; // sub-codes of every request, as one byte each
    QList<EepromBlock> Written; // completed by WBlockOKQuery
    bool Erased = false;
    std::function<void(quint8 subCode)> OnRequest; // lets a test act in the middle of a run

    static quint16 Word(const QByteArray& frame, int index) {
        return quint16(quint8(frame[index]) | quint8(frame[index + 1]) << 8);
    }

    FakePhonePort::Answer Reply(quint8 subCode, const QByteArray& fields = {}) const {
        return {{Frame(0x14, subCode, fields)}};
    }

    FakePhonePort::Answer Answer(const QByteArray& request) {
        const quint8 sub = quint8(request[3]);
        Commands.append(QByteArray(1, char(sub)));
        if (OnRequest)
            OnRequest(sub);
        const qint16 id = request.size() >= 6 ? qint16(Word(request, 4)) : 0;
        switch (sub & 0x0F) {
        case 0x06:
            return Reply(sub, WordToText(quint16(sub == 0x16 ? HighestFull : HighestLite)));
        case 0x05:
            InfoAsked.append(id);
            if (!Blocks.contains(id))
                return Reply(0x32);
            return Reply(sub,
                         WordToText(quint16(Blocks[id].Data.size())) + char(Blocks[id].BlockVer));
        case 0x04:
            return Reply(sub, Blocks[id].Data.mid(Word(request, 6), Word(request, 8)));
        case 0x01:
            m_pending = EepromBlock{id, {}, quint8(request[8])};
            return Reply(sub);
        case 0x02:
            m_pending.Data.append(request.mid(8, request.size() - 9));
            return Reply(sub);
        case 0x03:
            Written.append(m_pending);
            Blocks[id] = m_pending;
            return Reply(sub);
        case 0x09:
            Erased = true;
            Blocks.clear();
            return Reply(sub);
        default: // 0x1B, garbage collection
            return Reply(sub);
        }
    }

    void Attach(FakePhonePort& port) {
        port.SetResponder([this](const QByteArray& request) { return Answer(request); });
    }

private:
    EepromBlock m_pending;
};

// A reply spoiled as the frame check cannot see: one bit flipped in two of its bytes.
inline void SpoilUnseen(FakePhonePort::Answer& answer, int first, int second, quint8 bit) {
    QByteArray& bytes = answer.first().Bytes;
    bytes[first] = char(bytes[first] ^ bit);
    bytes[second] = char(bytes[second] ^ bit);
}

inline EepromBlock Block(qint16 id, int length, quint8 version = 1) {
    QByteArray data(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        data[i] = char(i * 7 + id);
    return EepromBlock{id, data, version};
}
