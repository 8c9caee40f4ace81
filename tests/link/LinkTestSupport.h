// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FakePhonePort.h"
#include "Frames.h"
#include "LinkError.h"
#include "PhoneLink.h"

#include <QTest>

#include <memory>

// "14 02 16" -> bytes
inline QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// A reply frame with its frame check, as the phone sends it.
inline QByteArray Frame(quint8 command, quint8 subCode, const QByteArray& fields = {}) {
    return ChecksummedRequest(QueryDef{command, subCode, "", 0}, fields);
}

// The same frame with its last byte (the frame check) spoiled.
inline QByteArray WithWrongCheck(QByteArray frame) {
    frame.back() = char(frame.back() ^ 0xFF);
    return frame;
}

// Short bounds: the waits of a test end quickly, no sleeps needed.
inline LinkBounds TestBounds() {
    LinkBounds bounds;
    bounds.ReplyMs = 200;
    bounds.SlowReplyMs = 300;
    bounds.InterimRunMs = 300;
    bounds.QueryTimeoutMs = 50;
    bounds.BootPauseMs = 5;
    bounds.SendMs = 100;
    bounds.FirstByteMs = 100;
    bounds.BrokenReplyGapMs = 40;
    bounds.ServiceModeCheckMs = 50;
    return bounds;
}

// The same without retries: the literal protocol, whose exact traffic older tables test.
inline LinkBounds LiteralBounds() {
    LinkBounds bounds = TestBounds();
    bounds.Retries = 0;
    return bounds;
}

// A link opened on a fake phone.
struct LinkFixture {
    FakePhonePort* port = new FakePhonePort;
    std::unique_ptr<PhoneLink> link = std::make_unique<PhoneLink>(port);

    explicit LinkFixture(const LinkBounds& bounds = TestBounds()) {
        link->SetBounds(bounds);
        link->Open(QStringLiteral("COM1"));
    }
};

// The link's fixture for the literal protocol.
struct LiteralFixture : LinkFixture {
    LiteralFixture() : LinkFixture(LiteralBounds()) {}
};

// Runs the call and returns the LinkError it threw; fails the test when it threw none.
template <typename Call> std::optional<LinkError> ErrorOf(Call&& call) {
    try {
        call();
    } catch (const LinkError& error) {
        return error;
    }
    return std::nullopt;
}

#define EXPECT_LINK_ERROR(call, message, reason)                                                   \
    do {                                                                                           \
        const auto error_ = ErrorOf([&] { call; });                                                \
        QVERIFY2(error_.has_value(), "no LinkError thrown");                                       \
        QCOMPARE(error_->Message(), QString(message));                                             \
        QCOMPARE(error_->Reason(), reason);                                                        \
    } while (false)
