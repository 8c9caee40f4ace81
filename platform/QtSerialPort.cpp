// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtSerialPort.h"

#include "SystemPorts.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <ctime>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

QtSerialPort::QtSerialPort(QObject* parent) : SerialPort(parent) {
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::OnError);
#ifdef Q_OS_LINUX
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#endif
}

QtSerialPort::~QtSerialPort() {
#ifdef Q_OS_LINUX
    if (m_wake >= 0)
        ::close(m_wake);
#endif
}

QString QtSerialPort::SystemPortPath(const QString& name) {
    static const QRegularExpression comName(QStringLiteral("^COM([1-4])$"));
    const auto match = comName.match(name);
    if (!match.hasMatch())
        return name;
#ifdef Q_OS_WIN
    return name;
#else
    return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
#endif
}

bool QtSerialPort::ApplySettings(const QString& settings) {
    const QStringList parts = settings.split(u',');
    if (parts.size() != 4)
        return false;
    bool baudOk = false;
    const int baud = parts[0].toInt(&baudOk);
    static const QHash<QString, QSerialPort::Parity> parities{{"N", QSerialPort::NoParity},
                                                              {"E", QSerialPort::EvenParity},
                                                              {"O", QSerialPort::OddParity},
                                                              {"M", QSerialPort::MarkParity},
                                                              {"S", QSerialPort::SpaceParity}};
    static const QHash<QString, QSerialPort::StopBits> stops{{"1", QSerialPort::OneStop},
                                                             {"1.5", QSerialPort::OneAndHalfStop},
                                                             {"2", QSerialPort::TwoStop}};
    const int dataBits = parts[2].toInt();
    const QString parity = parts[1].toUpper();
    if (!baudOk || !parities.contains(parity) || !stops.contains(parts[3]) || dataBits < 5 ||
        dataBits > 8)
        return false;
    m_port.setBaudRate(baud);
    m_port.setParity(parities.value(parity));
    m_port.setDataBits(static_cast<QSerialPort::DataBits>(dataBits));
    m_port.setStopBits(stops.value(parts[3]));
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    return true;
}

void QtSerialPort::SetPortName(const QString& name) {
    m_name = name;
    // A path, not a QSerialPortInfo: pseudo-terminals are never listed by the system.
    m_port.setPortName(SystemPortPath(name));
}

bool QtSerialPort::Open(PortOpenFailure& whyNot) {
    if (m_port.isOpen())
        return true;
    if (!m_port.open(QIODevice::ReadWrite)) {
        whyNot = OpenFailure();
        return false;
    }
    m_lossReason.clear();
    AskForLowLatency();
    KeepDriverCount();
    m_port.clear(QSerialPort::AllDirections);
    return true;
}

void QtSerialPort::Close() {
    if (!m_port.isOpen())
        return;
    SetDriverCount(1);
    // Closing would otherwise wait for what is still queued, on a stuck driver for half a minute.
    if (m_port.bytesToWrite() > 0 || DriverQueued() > 0)
        m_port.clear(QSerialPort::Output);
    m_port.close();
#ifdef Q_OS_LINUX
    m_driverCount = -1;
#endif
}

void QtSerialPort::ClearReceiveBuffer() {
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Input);
}

void QtSerialPort::Write(const QByteArray& bytes) {
    if (!m_port.isOpen())
        return;
#ifdef Q_OS_LINUX
    // Straight to the driver while Qt holds nothing back: one system call for every request.
    qsizetype done = 0;
    if (m_port.bytesToWrite() == 0)
        done = std::max<qsizetype>(
            0, ::write(int(m_port.handle()), bytes.constData(), size_t(bytes.size())));
    // What the driver cannot take now waits in Qt's buffer and goes out during the next wait,
    // once the driver has room: handed over now, it would find the driver full, which Qt takes
    // for a write error.
    if (done < bytes.size())
        m_port.write(bytes.sliced(done));
#else
    m_port.write(bytes);
    m_port.flush();
#endif
}

QByteArray QtSerialPort::Read() {
    if (!m_port.isOpen())
        return {};
    return m_readLength == 1 ? m_port.read(1) : m_port.readAll();
}

bool QtSerialPort::WaitUntilSent(int msecs) {
    if (!m_port.isOpen())
        return false;
    const QDeadlineTimer deadline(msecs, Qt::PreciseTimer);
    while (m_port.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !m_port.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    return DriverQueueEmptied(deadline);
}

// The bytes are in the driver now; wait until they have left the line as well. Not by
// tcdrain(), which a stuck driver holds without end: the thread sleeps for as long as the
// queued bytes take on the line, and looks again, until the deadline.
bool QtSerialPort::DriverQueueEmptied(const QDeadlineTimer& deadline) {
    // Start, eight data bits and stop at the line's rate; at least a millisecond a look.
    const qint64 bitsPerByte = 10;
    const qint64 baud = std::max<qint64>(m_port.baudRate(), 1);
    for (int queued = DriverQueued(); queued != 0; queued = DriverQueued()) {
        if (queued < 0 || deadline.hasExpired())
            return false;
        const qint64 lineMs = std::max<qint64>(1, queued * bitsPerByte * 1000 / baud);
        QThread::msleep(quint64(std::min(lineMs, std::max<qint64>(1, deadline.remainingTime()))));
    }
    return true;
}

// Bytes the driver holds that have not left the line yet (a pseudo-terminal holds none);
// -1 when it cannot tell.
int QtSerialPort::DriverQueued() const {
    if (!m_port.isOpen())
        return -1;
#ifdef Q_OS_LINUX
    int queued = 0;
    return ::ioctl(int(m_port.handle()), TIOCOUTQ, &queued) == 0 ? queued : -1;
#else
    return 0;
#endif
}

PortWait QtSerialPort::WaitForBytes(int count, QDeadlineTimer deadline) {
    for (;;) {
        if (!m_port.isOpen())
            return PortWait::Lost;
        if (count > 0 && m_port.bytesAvailable() >= count)
            return PortWait::Ready;
        if (deadline.hasExpired() && count == 0)
            return PortWait::Deadline;
        const PortWait slept = Sleep(count, deadline);
        if (slept != PortWait::Ready)
            return slept;
    }
}

void QtSerialPort::Interrupt() {
#ifdef Q_OS_LINUX
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
#else
    m_interrupted = true;
#endif
}

bool QtSerialPort::TakeInterrupt() {
#ifdef Q_OS_LINUX
    quint64 count = 0;
    return ::read(m_wake, &count, sizeof count) == ssize_t(sizeof count);
#else
    return m_interrupted.exchange(false);
#endif
}

#ifdef Q_OS_LINUX
PortWait QtSerialPort::Sleep(int count, const QDeadlineTimer& deadline) {
    if (count > 0)
        SetDriverCount(count - int(m_port.bytesAvailable()));
    const int fd = int(m_port.handle());
    // Bytes Qt still holds to write go out while the reply is awaited.
    const short writing = m_port.bytesToWrite() > 0 ? POLLOUT : 0;
    pollfd watched[2] = {{fd, short((count > 0 ? POLLIN : 0) | writing), 0}, {m_wake, POLLIN, 0}};
    timespec remaining{};
    const qint64 ns = deadline.remainingTimeNSecs();
    remaining.tv_sec = time_t(ns / 1000000000);
    remaining.tv_nsec = long(ns % 1000000000);
    const int woken = ::ppoll(watched, 2, deadline.isForever() ? nullptr : &remaining, nullptr);
    if (woken < 0)
        return errno == EINTR ? PortWait::Ready : PortWait::Deadline;
    if (watched[1].revents & POLLIN) {
        TakeInterrupt();
        return PortWait::Interrupted;
    }
    const short seen = watched[0].revents;
    if (seen & POLLOUT)
        m_port.flush();
    if (seen & POLLIN) {
        const qint64 before = m_port.bytesAvailable();
        m_port.waitForReadyRead(0);
        if (m_port.isOpen() && m_port.bytesAvailable() > before)
            return PortWait::Ready;
    }
    if (!m_port.isOpen())
        return PortWait::Lost;
    if (seen & (POLLHUP | POLLERR | POLLNVAL)) {
        Lose(LossReport());
        return PortWait::Lost;
    }
    if (seen != 0)
        return PortWait::Ready;
    return deadline.hasExpired() ? PortWait::Deadline : PortWait::Ready;
}
#else
// Elsewhere the port's own wait, in slices short enough for an interrupt to be felt.
PortWait QtSerialPort::Sleep(int count, const QDeadlineTimer& deadline) {
    constexpr qint64 SliceMs = 10;
    if (TakeInterrupt())
        return PortWait::Interrupted;
    const qint64 slice = std::min(SliceMs, std::max<qint64>(0, deadline.remainingTime()));
    if (m_port.bytesToWrite() > 0)
        m_port.waitForBytesWritten(0);
    const qint64 before = m_port.bytesAvailable();
    if (count > 0)
        m_port.waitForReadyRead(int(slice));
    else
        QThread::msleep(quint64(slice));
    if (!m_port.isOpen())
        return PortWait::Lost;
    if (m_port.bytesAvailable() > before)
        return PortWait::Ready;
    return deadline.hasExpired() ? PortWait::Deadline : PortWait::Ready;
}
#endif

// The driver's own count (VMIN, with VTIME 0) keeps the program asleep until the bytes a wait
// asks for are there; poll() honours it. Restored whenever a wait asks for one byte.
void QtSerialPort::KeepDriverCount() {
#ifdef Q_OS_LINUX
    m_driverCount = -1;
    if (::tcgetattr(int(m_port.handle()), &m_settings) == 0)
        m_driverCount = m_settings.c_cc[VMIN];
#endif
}

void QtSerialPort::SetDriverCount([[maybe_unused]] int count) {
#ifdef Q_OS_LINUX
    if (m_driverCount < 0 || !m_port.isOpen())
        return;
    const cc_t original = m_settings.c_cc[VMIN];
    const int wanted = count > 1 ? std::min(count, 255) : original;
    if (wanted == m_driverCount)
        return;
    termios settings = m_settings;
    settings.c_cc[VMIN] = cc_t(wanted);
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(int(m_port.handle()), TCSANOW, &settings) == 0)
        m_driverCount = wanted;
#endif
}

void QtSerialPort::OnError(QSerialPort::SerialPortError error) {
    // errorOccurred(NoError) fires on every clearError(); modem-line calls fail harmlessly on
    // pseudo-terminals ("Inappropriate ioctl for device").
    const bool lost = error == QSerialPort::ReadError || error == QSerialPort::ResourceError ||
                      error == QSerialPort::WriteError;
    if (!lost || !m_port.isOpen())
        return;
    Lose(LossReport());
}

void QtSerialPort::Lose(const QString& reason) {
    m_lossReason = reason;
    // Qt repeats ReadError without end once the other side is gone: close at the first one.
    m_port.close();
#ifdef Q_OS_LINUX
    m_driverCount = -1;
#endif
}

// What the system said about the loss itself. A hung-up line (the other end closed, the
// adapter pulled) reads as the end of the data, which Qt reports as ReadError or ResourceError
// with the text of whatever call failed last, typically a harmless one: the system said
// nothing then but the hang-up.
QString QtSerialPort::LossReport() const {
#ifdef Q_OS_LINUX
    pollfd line{int(m_port.handle()), POLLIN, 0};
    if (::poll(&line, 1, 0) == 1 && (line.revents & POLLHUP))
        return {};
#endif
    return m_port.errorString();
}

namespace {
// "Serial ports on this computer: /dev/ttyS0, /dev/ttyUSB0."
QString ExistingPortsText() {
    QStringList names;
    for (const SystemPort& port : ListSystemPorts())
        names.append(port.Path);
    if (names.isEmpty())
        return QStringLiteral("No serial port was found on this computer: check that the cable "
                              "is plugged in.");
    return QStringLiteral("Serial ports on this computer: %1.")
        .arg(names.join(QStringLiteral(", ")));
}

QString TryAgainText() {
    return QStringLiteral("Close the other program, then try again.");
}
} // namespace

PortOpenFailure QtSerialPort::OpenFailure() const {
    // QSerialPort::portName() drops "/dev/"; name the device as the user gave it.
    const QString path = SystemPortPath(m_name);
    const QString port = m_name == path ? path : QStringLiteral("%1 (%2)").arg(m_name, path);
    const auto failure = [&port](const QString& what, const QString& help) {
        return PortOpenFailure{QStringLiteral("The port %1 cannot be opened: %2").arg(port, what),
                               help};
    };
    switch (m_port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return failure(QStringLiteral("there is no such device."), ExistingPortsText());
    case QSerialPort::PermissionError:
        break;
    default:
        return failure(m_port.errorString() + u'.',
                       QStringLiteral("Check that it is a serial port and that it is plugged in."));
    }
    if (m_port.errorString().contains(QStringLiteral("lock"), Qt::CaseInsensitive))
        return failure(QStringLiteral("another program holds its lock file."), TryAgainText());
#ifdef Q_OS_LINUX
    const QByteArray native = path.toLocal8Bit();
    if (::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return failure(QStringLiteral("access denied."), AccessDeniedHelp(path));
#endif
    return failure(QStringLiteral("it is in use by another program."), TryAgainText());
}

QString QtSerialPort::AccessDeniedHelp([[maybe_unused]] const QString& path) {
    const auto joinAndLogIn = [](const QString& group) {
        return QStringLiteral("(sudo usermod -aG %1 $USER) and log in again.").arg(group);
    };
    const QString dialout = QStringLiteral("dialout");
#ifdef Q_OS_LINUX
    struct stat node {};
    if (::stat(path.toLocal8Bit().constData(), &node) == 0) {
        constexpr mode_t GroupReadWrite = S_IRGRP | S_IWGRP;
        if ((node.st_mode & GroupReadWrite) == GroupReadWrite) {
            const struct group* group = ::getgrgid(node.st_gid);
            const QString name =
                group ? QString::fromLocal8Bit(group->gr_name) : QString::number(node.st_gid);
            return QStringLiteral("Only members of the group \"%1\" may open it: add your user "
                                  "to it %2")
                .arg(name, joinAndLogIn(name));
        }
        const struct passwd* owner = ::getpwuid(node.st_uid);
        const QString name =
            owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(node.st_uid);
        return QStringLiteral("Only its owner (%1) may open it: a udev rule can give it to the "
                              "group \"dialout\" (GROUP=\"dialout\", MODE=\"0660\"); then add "
                              "your user to that group %2")
            .arg(name, joinAndLogIn(dialout));
    }
#endif
    return QStringLiteral("Serial ports usually belong to the group \"dialout\": add your user to "
                          "it ") +
           joinAndLogIn(dialout);
}

void QtSerialPort::AskForLowLatency() {
#ifdef Q_OS_LINUX
    // USB adapters otherwise add their latency timer to every exchange; a refusal is harmless.
    const int fd = int(m_port.handle());
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &serial);
    }
#endif
}
