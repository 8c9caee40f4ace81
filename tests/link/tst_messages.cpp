// SPDX-License-Identifier: GPL-3.0-or-later
// The texts a user reads when the link fails: the first line and the reason under it.
#include "BlockCommands.h"
#include "Identification.h"
#include "LinkTestSupport.h"
#include "PtyPhone.h"
#include "QtSerialPort.h"
#include "ServiceBoot.h"

#include <QObject>
#include <QRegularExpression>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <functional>

namespace {
// Checks the two lines shown when the link fails. A row of MessageRows names a way to fail, the
// first line where it is asked for and a pattern for the reason; firstLineAndReason runs the row
// and compares. The helpers set up one kind of failure each, on the fake port or with the real
// port code, and reduce it to a Shown: through ErrorOf and ShownOf, or, for access denied,
// straight from the advice.
struct Shown {
    QString First;
    QString Reason;
};

// A run that did not fail gives the text "(no error)", so the row fails with a readable message
// and an empty optional is not read.
Shown ShownOf(const std::optional<LinkError>& error) {
    if (!error)
        return {QStringLiteral("(no error)"), {}};
    return {error->Message(), error->ReasonText()};
}

// The fake phone goes away once the link has written a request that begins with `when`.
Shown LostOnFake(const QByteArray& when, const QString& report,
                 const std::function<void(PhoneLink&)>& run) {
    LinkFixture f;
    f.port->SetResponder([&f, when, report](const QByteArray& written) -> FakePhonePort::Answer {
        // The loss is handed to At and not done here, inside the port's own write, so the request
        // is out before the port goes.
        if (written.startsWith(when))
            f.port->At(0, [&f, report] { f.port->Lose(report); });
        // The boot loader answers its probe and takes the image; block 52 has 40 bytes.
        if (written == Hex("55"))
            return {{Hex("A0")}};
        // 28 00 is the length 40, low byte first, and 01 the version. Forty bytes take more than
        // one data piece; the first asks for 30 bytes at offset 0, and that is the request the
        // table loses the port on.
        if (written == BlockInfoRequest(52))
            return {{Frame(0x14, 0x05, Hex("2800 01"))}};
        return {};
    });
    return ShownOf(ErrorOf([&] { run(*f.link); }));
}

Shown BootAnsweredWith(const QByteArray& ack, const LinkBounds& bounds = LiteralBounds()) {
    LinkFixture f(bounds);
    f.port->SetResponder([ack](const QByteArray& written) -> FakePhonePort::Answer {
        if (written == Hex("55"))
            return {{Hex("A0")}};
        // Writes other than the probe and 0xFE are met with silence. The same ack comes for each
        // 0xFE, so with retries all tries fail alike.
        return written == Hex("FE") ? FakePhonePort::Answer{{ack}} : FakePhonePort::Answer{};
    });
    return ShownOf(ErrorOf([&] { SendServiceBoot(*f.link); }));
}

// The real port code: the other end of the pseudo-terminal closes during an exchange.
Shown HungUpPty() {
    PtyPhone phone;
    // Without a pseudo-terminal this text makes the row fail; the row is not passed over.
    if (phone.slavePath.isEmpty())
        return {QStringLiteral("no pseudo-terminal"), {}};
    PhoneLink link(new QtSerialPort);
    LinkBounds bounds = TestBounds();
    bounds.ReplyMs = 10000; // the loss ends the wait, not its bound
    link.SetBounds(bounds);
    link.Open(phone.slavePath);
    // The hang-up is arranged before the exchange, because the exchange blocks until a reply, a
    // loss or its bound ends it.
    phone.After(10, [&phone] { phone.Hangup(); });
    Shown shown = ShownOf(
        ErrorOf([&] { link.ServiceExchange(ShortRequest(Queries::SWQuery), Queries::SWQuery); }));
    // The terminal's path can differ from run to run, so it is replaced to let the table hold an
    // exact line.
    shown.First.replace(phone.slavePath, QStringLiteral("PTY"));
    return shown;
}

Shown MissingDevice() {
    PhoneLink link(new QtSerialPort);
    // Qt locks the name before it opens the device: one name per test process.
    return ShownOf(ErrorOf([&] { link.Open(QStringLiteral("/dev/dravemot-no-such-port")); }));
}

// The fake phone answers every request with the same bytes; with retries, each try fails alike.
Shown EveryReplyIs(const FakePhonePort::Answer& answer,
                   const std::function<void(PhoneLink&)>& run) {
    LinkFixture f;
    f.port->SetResponder([answer](const QByteArray&) { return answer; });
    return ShownOf(ErrorOf([&] { run(*f.link); }));
}

// Block 52 reads back differently every time it is read: its data piece takes the read's
// number.
Shown ReadsThatNeverAgree() {
    LinkFixture f;
    int reads = 0;
    f.port->SetResponder([&reads](const QByteArray& written) -> FakePhonePort::Answer {
        if (written == BlockInfoRequest(52))
            return {{Frame(0x14, 0x05, Hex("0100 01"))}};
        // The count goes up with each data request. Block 52 is announced with a length of one
        // byte, so a read takes one piece and sees 1, then 2, then 3, and six reads give six
        // different contents.
        return {{Frame(0x14, 0x04, QByteArray(1, char(++reads)))}};
    });
    f.link->SetConfirmReads(true);
    return ShownOf(ErrorOf([&] { ReadConfirmedBlock(*f.link, 52); }));
}

// What access denied advises for a device of this mode and group. The program runs as its
// user's own owner here, so only the advice is asked for, not a refused open.
Shown AccessDeniedAdvice(mode_t mode, gid_t group) {
    PtyPhone phone;
    const QByteArray path = phone.slavePath.toLocal8Bit();
    // uid_t(-1) leaves the owner as it is, so only the group changes. An empty path ends the
    // condition before chown is called.
    if (path.isEmpty() || ::chown(path.constData(), uid_t(-1), group) != 0 ||
        ::chmod(path.constData(), mode) != 0)
        return {QStringLiteral("cannot set up the pseudo-terminal"), {}};
    // First stays empty because no open is tried; the rows that use this leave it empty too, so it
    // is not compared.
    return {{}, QtSerialPort::AccessDeniedHelp(phone.slavePath)};
}

// A gid without an entry in the group database falls back to its number.
QString GroupName(gid_t gid) {
    const struct group* group = ::getgrgid(gid);
    return group ? QString::fromLocal8Bit(group->gr_name) : QString::number(gid);
}

QString OwnerName() {
    const struct passwd* owner = ::getpwuid(::getuid());
    return owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(::getuid());
}

// Run is called by the test and not while the table is built, so listing the rows opens no port.
struct MessageRow {
    const char* Name;
    std::function<Shown()> Run;
    QString First;  // exact; empty: not asked
    QString Reason; // a pattern for the whole line
};

// The reasons hold signs such as ( ) $ and . that a pattern would take as its own; escaped, they
// match as written.
QString Exactly(const QString& text) {
    return QRegularExpression::escape(text);
}

QList<MessageRow> MessageRows() {
    const QString lostCom1 = QStringLiteral("The connection to the phone was lost (COM1).");
    const QString unplugged = QStringLiteral("the device was unplugged or closed");
    const auto boot = [](PhoneLink& link) { SendServiceBoot(link); };
    const auto identify = [](PhoneLink& link) {
        PhoneIdentity identity;
        IdentifyPhone(link, identity);
    };
    const auto read52 = [](PhoneLink& link) { ReadPhoneBlock(link, 52); };
    const QString joinDialout =
        QStringLiteral("(sudo usermod -aG dialout $USER) and log in again.");
    // Lambdas that use the locals above capture them by copy, since they run after this function
    // has returned. A block info reply with 3 data bytes is three header bytes, the sub-code, the
    // data and the check, 8 in all, which is why first(4) leads to "4 of 8 bytes".
    return {
        {"lost while probing", [=] { return LostOnFake(Hex("55"), {}, boot); }, lostCom1,
         Exactly("while waiting for the boot loader: " + unplugged)},
        {"lost during the service boot", [=] { return LostOnFake(Hex("FE"), {}, boot); }, lostCom1,
         Exactly("during the service boot: " + unplugged)},
        {"lost during the LinkQuery",
         [=] {
             return LostOnFake(ShortRequest(Queries::LinkQuery),
                               QStringLiteral("Input/output error"), identify);
         },
         lostCom1, Exactly("during the LinkQuery: Input/output error")},
        {"lost during a data piece",
         [=] { return LostOnFake(BlockDataRequest(52, 0, 30), {}, read52); }, lostCom1,
         Exactly("during BlockDataQuery for block 52: " + unplugged)},
        {"hang-up on a pseudo-terminal", HungUpPty,
         QStringLiteral("The connection to the phone was lost (PTY)."),
         Exactly("during the SWQuery: " + unplugged)},
        {"boot loader answers 5A", [] { return BootAnsweredWith(Hex("5A")); },
         QStringLiteral("Error №2 (&HA5)..."),
         Exactly(QStringLiteral("the boot loader answered 5A instead of A5"))},
        {"boot loader answers 05", [] { return BootAnsweredWith(Hex("05")); },
         QStringLiteral("Error №2 (&HA5)..."),
         Exactly(QStringLiteral("the boot loader answered 05 instead of A5"))},
        // With retries the reason says how many tries were made.
        {"boot loader answers 5A to every image",
         [] { return BootAnsweredWith(Hex("5A"), TestBounds()); },
         QStringLiteral("Error №2 (&HA5)..."),
         Exactly(QStringLiteral("the boot loader answered 5A instead of A5, 5 tries"))},
        {"every reply with a wrong frame check",
         [=] {
             return EveryReplyIs({{WithWrongCheck(Frame(0x14, 0x05, Hex("0100 01")))}}, read52);
         },
         QStringLiteral("Error №5 (BlockInfoQuery)..."),
         Exactly(QStringLiteral("frame check wrong, 5 tries"))},
        {"no reply to any try", [=] { return EveryReplyIs({}, read52); },
         QStringLiteral("Error №5 (BlockInfoQuery)..."),
         Exactly(QStringLiteral("no reply within 200 ms, 5 tries"))},
        {"every reply broken off",
         [=] { return EveryReplyIs({{Frame(0x14, 0x05, Hex("0100 01")).first(4)}}, read52); },
         QStringLiteral("Error №5 (BlockInfoQuery)..."),
         Exactly(QStringLiteral("reply broken off: 4 of 8 bytes, 5 tries"))},
        {"confirmed reads that never agree", ReadsThatNeverAgree,
         QStringLiteral("Error №5 (BlockInfoQuery)..."),
         Exactly(
             QStringLiteral("the reads disagree: block 52 read 6 times, never the same twice"))},
        {"no such device", MissingDevice,
         QStringLiteral(
             "The port /dev/dravemot-no-such-port cannot be opened: there is no such device."),
         QStringLiteral("(Serial ports on this computer: /dev/[^ ,]+(, /dev/[^ ,]+)*\\.|No serial "
                        "port was found on this computer: check that the cable is plugged in\\.)")},
        {"access denied, the group may read and write",
         [] { return AccessDeniedAdvice(0660, ::getgid()); },
         {},
         Exactly(QStringLiteral("Only members of the group \"%1\" may open it: add your user to "
                                "it (sudo usermod -aG %1 $USER) and log in again.")
                     .arg(GroupName(::getgid())))},
        {"access denied, only the owner may",
         [=] { return AccessDeniedAdvice(0600, ::getgid()); },
         {},
         Exactly(QStringLiteral("Only its owner (%1) may open it: a udev rule can give it to the "
                                "group \"dialout\" (GROUP=\"dialout\", MODE=\"0660\"); then add "
                                "your user to that group ")
                     .arg(OwnerName()) +
                 joinDialout)},
        {"access denied, the group may only read",
         [=] { return AccessDeniedAdvice(0640, ::getgid()); },
         {},
         QStringLiteral("Only its owner \\(.*")},
    };
}
} // namespace

class LinkMessagesTest : public QObject {
    Q_OBJECT
private slots:
    void firstLineAndReason_data() {
        QTest::addColumn<int>("index");
        const QList<MessageRow> rows = MessageRows();
        // The table holds just the index. The test builds the rows again and takes the one at that
        // position, so MessageRows must give the same order each time.
        for (int index = 0; index < rows.size(); ++index)
            QTest::newRow(rows[index].Name) << index;
    }
    void firstLineAndReason() {
        QFETCH(int, index);
        const MessageRow row = MessageRows().at(index);
        const Shown shown = row.Run();
        if (!row.First.isEmpty())
            QCOMPARE(shown.First, row.First);
        // The pattern is anchored at both ends, so extra words before or after the reason fail the
        // row as well.
        const QRegularExpression reason(QRegularExpression::anchoredPattern(row.Reason));
        QVERIFY2(reason.match(shown.Reason).hasMatch(), qPrintable(shown.Reason));
    }
};

QTEST_GUILESS_MAIN(LinkMessagesTest)
#include "tst_messages.moc"
