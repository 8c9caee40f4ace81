// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepImage.h"
#include "Faults.h"
#include "TrafficLog.h"

#include <QByteArray>
#include <functional>
#include <optional>

// What the virtual phone tells about itself and how it behaves on the line.
struct SimPhoneSettings {
    QByteArray name = "VirtualPhone";
    QByteArray languageGroup = "EU-1";
    int swVersion = 45; // two decimal digits, sent as the hex byte 0x45
    quint16 chipset = 0x1234;
    int answerProbe = 1; // probes before this one stay unanswered
    std::optional<qint16> maxEliteId;
    std::optional<qint16> maxFullId;
    int latencyMs = 0;
};

// One piece of output for the line: written after delayMs, whole or one byte per write.
struct Outgoing {
    QByteArray bytes;
    int delayMs = 0;
    bool bytewise = false;
    bool hangUp = false;    // close the line once these bytes are out
    bool afterRead = false; // written only once the program has read all that came before
};

// A reply frame before it is put into bytes: header and frame check are added on encoding.
struct Reply {
    quint8 command = 0;
    quint8 subCode = 0;
    QByteArray fields;
    bool checksummed = true;
};

QByteArray EncodeFrame(const Reply& reply);

// A received service frame, taken apart.
struct Request {
    QByteArray frame;
    quint8 command() const { return quint8(frame[0]); }
    int length() const { return quint8(frame[1]); }
    quint8 subCode() const { return quint8(frame[3]); }
    quint16 word(int index) const;         // 16-bit field number index (from 0), low byte first
    QByteArray fieldBytes(int from) const; // field bytes from this field byte on
};

// The phone's side of the protocol: the boot loader and the service mode. It is fed the
// bytes of the line and hands out what the phone answers; the line does the timing.
class PhoneModel {
public:
    PhoneModel(const SimPhoneSettings& phoneSettings, const SimEeprom& eeprom,
               const FaultPlan& plan, TrafficLog& trafficLog);

    std::function<void(const Outgoing&)> send;
    std::function<void(const QString&)> violated;
    std::function<void(const SimEeprom&)> changed; // after every completed write or erase

    // spoiled: the line noise may have spoiled these bytes; what they break is no violation.
    void receive(const QByteArray& bytes, bool spoiled = false);
    // No byte came for a while: what is held of a request (or of the image) is dropped.
    void lineQuiet();
    const SimEeprom& eeprom() const { return blocks; }

private:
    enum class Mode { Probing, TakingImage, Service };
    using Handler = std::optional<Reply> (PhoneModel::*)(const Request&);
    struct RequestKind {
        const char* name;
        quint8 command;
        quint8 eliteSubCode;
        quint8 fullSubCode; // 0: one form only
        int minLength;
        int maxLength;
        bool carriesBlockId;
        Handler handler;
    };
    struct PendingWrite {
        qint16 id = 0;
        int length = 0;
        quint8 version = 0;
        QByteArray data;
        bool active = false;
        bool noisy = false; // begun by a request the line noise may have spoiled
    };
    static const RequestKind Requests[];

    QByteArray take(qsizetype count);
    bool takeLinkQueryInBootLoader();
    bool dropStrayByte();
    void receiveBootByte(quint8 byte);
    void answerProbe();
    void finishImage();
    bool takeFrame();
    void serve(const Request& request);
    const RequestKind* findKind(const Request& request) const;
    bool checkFrame(const Request& request, const RequestKind* kind);
    void answer(Reply reply, const QList<Fault>& aimed);
    void deliver(const QByteArray& bytes, QList<Outgoing> pieces, const QList<Fault>& aimed,
                 int latencyMs);
    void sendOut(const QList<Outgoing>& pieces);
    void reject(const QString& what, const QByteArray& bytes);
    void storeChanged();
    void storeWritten(SimBlock block);

    std::optional<Reply> linkQuery(const Request&);
    std::optional<Reply> chipsetQuery(const Request&);
    std::optional<Reply> nameQuery(const Request&);
    std::optional<Reply> swQuery(const Request&);
    std::optional<Reply> exitQuery(const Request&);
    std::optional<Reply> maxBlockIdQuery(const Request&);
    std::optional<Reply> blockInfoQuery(const Request&);
    std::optional<Reply> blockDataQuery(const Request&);
    std::optional<Reply> acknowledge(const Request&);
    std::optional<Reply> eraseQuery(const Request&);
    std::optional<Reply> writeInfoQuery(const Request&);
    std::optional<Reply> writeDataQuery(const Request&);
    std::optional<Reply> writeOkQuery(const Request&);

    SimPhoneSettings settings;
    SimEeprom blocks;
    FaultPlan faults;
    TrafficLog& log;
    Mode mode = Mode::Probing;
    int probesSeen = 0;
    QByteArray input; // received and not yet taken
    QByteArray image; // the boot image as it comes in
    PendingWrite pending;
    QList<Fault> aimedNow;    // the faults aimed at the request being served
    QList<Outgoing> heldBack; // a late reply, sent when the next request has come
    qsizetype noisyBytes = 0; // of input, from its start: bytes the line noise may have spoiled
    bool takenNoisy = false;  // the bytes taken last were among them
    std::optional<qint16> lastStored; // the block of the last WBlockOKQuery, for a repeated one
};
