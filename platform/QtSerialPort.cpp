#include "QtSerialPort.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QRegularExpression>
#include <QScopedValueRollback>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <grp.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

QtSerialPort::QtSerialPort(QObject* parent) : SerialPort(parent) {
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::OnError);
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialPort::OnReadyRead);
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

bool QtSerialPort::Open(QString& whyNot) {
    if (m_port.isOpen())
        return true;
    if (!m_port.open(QIODevice::ReadWrite)) {
        whyNot = OpenFailureText();
        return false;
    }
    AskForLowLatency();
    KeepDriverCount();
    m_port.clear(QSerialPort::AllDirections);
    return true;
}

void QtSerialPort::Close() {
    if (!m_port.isOpen())
        return;
    SetDriverCount(1);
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
    qsizetype done = 0;
#ifdef Q_OS_LINUX
    // Straight to the driver while Qt holds nothing back: going through Qt's buffer turns its
    // write notifier on and off, two more event loop passes for every request.
    if (m_port.bytesToWrite() == 0)
        done = std::max<qsizetype>(
            0, ::write(int(m_port.handle()), bytes.constData(), size_t(bytes.size())));
#endif
    if (done == bytes.size())
        return;
    // The rest, and any failure, the Qt way; handed to the driver now, not on the next pass.
    m_port.write(bytes.sliced(done));
    m_port.flush();
}

QByteArray QtSerialPort::Read() {
    if (!m_port.isOpen())
        return {};
    return m_readLength == 1 ? m_port.read(1) : m_port.readAll();
}

bool QtSerialPort::WaitUntilSent(int msecs) {
    if (!m_port.isOpen())
        return false;
    const QDeadlineTimer deadline(msecs);
    while (m_port.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !m_port.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
#ifdef Q_OS_LINUX
    // The bytes are in the driver now; wait until they have left the line as well.
    tcdrain(int(m_port.handle()));
#endif
    return true;
}

void QtSerialPort::SetNotifyThreshold(int threshold) {
    const bool lowered = threshold < m_threshold;
    m_threshold = threshold;
    SetDriverCount(threshold);
    // Turned off, the port's own notifier takes them in on the next pass anyway.
    if (lowered && threshold > 0)
        FetchWaiting();
}

void QtSerialPort::OnReadyRead() {
    if (m_threshold > 0 && !m_fetching)
        emit DataArrived();
}

// The driver's own count (VMIN, with VTIME 0) keeps the program asleep until a threshold of
// bytes is there; poll() honours it. Restored whenever the threshold is 1 or off.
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

// Bytes that wait below the old count are taken into the port's buffer now.
void QtSerialPort::FetchWaiting() {
#ifdef Q_OS_LINUX
    int waiting = 0;
    if (!m_port.isOpen() || ::ioctl(int(m_port.handle()), FIONREAD, &waiting) != 0 || waiting <= 0)
        return;
    const QScopedValueRollback quiet(m_fetching, true); // the caller reads them itself
    m_port.waitForReadyRead(0);
#endif
}

void QtSerialPort::OnError(QSerialPort::SerialPortError error) {
    // errorOccurred(NoError) fires on every clearError(); modem-line calls fail harmlessly on
    // pseudo-terminals ("Inappropriate ioctl for device").
    const bool lost = error == QSerialPort::ReadError || error == QSerialPort::ResourceError ||
                      error == QSerialPort::WriteError;
    if (!lost || !m_port.isOpen())
        return;
    const QString reason = m_port.errorString();
    // Qt repeats ReadError without end once the other side is gone: close at the first one.
    m_port.close();
    emit PortLost(reason);
}

QString QtSerialPort::OpenFailureText() const {
    // QSerialPort::portName() drops "/dev/"; name the device as the user gave it.
    const QString path = SystemPortPath(m_name);
    const QString port = m_name == path ? path : QStringLiteral("%1 (%2)").arg(m_name, path);
    const QString head = QStringLiteral("The port %1 cannot be opened: ").arg(port);
    switch (m_port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return head + QStringLiteral("there is no such device.");
    case QSerialPort::PermissionError:
        break;
    default:
        return head + m_port.errorString() + u'.';
    }
    if (m_port.errorString().contains(QStringLiteral("lock"), Qt::CaseInsensitive))
        return head + QStringLiteral("another program holds its lock file.");
#ifdef Q_OS_LINUX
    const QByteArray native = path.toLocal8Bit();
    if (::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        QString groupName = QStringLiteral("dialout");
        struct stat node {};
        if (::stat(native.constData(), &node) == 0) {
            if (const struct group* owner = ::getgrgid(node.st_gid))
                groupName = QString::fromLocal8Bit(owner->gr_name);
        }
        return head + QStringLiteral("access denied. The device belongs to the group \"%1\": "
                                     "add your user to it (sudo usermod -aG %1 $USER) and "
                                     "log in again.")
                          .arg(groupName);
    }
#endif
    return head + QStringLiteral("it is in use by another program.");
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
