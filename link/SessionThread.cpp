// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionThread.h"

#include "PhoneLink.h"

#include <QSemaphore>

SessionThread::SessionThread(const PortMaker& makePort)
    : m_thread(new QThread), m_context(new QObject) {
    m_thread->setObjectName(QStringLiteral("phone session"));
    m_context->moveToThread(m_thread);
    m_thread->start();
    // The port and the link are made on the thread; the front end may look at them once made.
    QSemaphore made;
    QMetaObject::invokeMethod(m_context, [&] {
        m_port = makePort();
        m_link = new PhoneLink(m_port);
        made.release();
    });
    made.acquire();
}

SessionThread::~SessionThread() {
    m_stop = true;
    QMetaObject::invokeMethod(m_context, [this] {
        delete std::exchange(m_link, nullptr);
        m_context->deleteLater();
        QThread::currentThread()->quit();
    });
    if (!m_thread->wait(JoinMs)) {
        Abort();
        if (!m_thread->wait(AbortedJoinMs)) {
            // Left running rather than destroyed under its job; the program is ending.
            qWarning("The phone session's thread did not end; it is left behind.");
            return;
        }
    }
    delete m_thread;
}

void SessionThread::Post(std::function<void(PhoneLink& link)> job) {
    QMetaObject::invokeMethod(m_context, [this, job = std::move(job)] {
        if (m_link)
            job(*m_link);
    });
}

void SessionThread::Abort() {
    if (m_link)
        m_link->Abort();
}
