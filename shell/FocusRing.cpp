// SPDX-License-Identifier: GPL-3.0-or-later
#include "FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace {
constexpr int Width = 2; // of the ring, drawn just outside the control
constexpr int Gap = 1;   // between the control and the ring
} // namespace

FocusRing::FocusRing(QWidget* window) : QWidget(window), m_window(window) {
    setObjectName(QStringLiteral("FocusRing"));
    // The ring lies over its control, so clicks must pass through it to what is below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // Bound to this object, so the connection ends with the ring even though the application
    // outlives it.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { FocusMovedTo(now); });
}

void FocusRing::FocusMovedTo(QWidget* now) {
    // A line edit's or a list's own viewport stands for the control.
    while (now && now->focusProxy())
        now = now->focusProxy();
    // Focus in another window, or on the window itself, leaves nothing to ring, and the ring
    // hides.
    const bool ours = now && now != m_window && now->window() == m_window;
    // The filter moves along with the target. Left on the old control, it would go on receiving
    // events of a control no longer ringed.
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = ours ? now : nullptr;
    if (!m_target) {
        hide();
        return;
    }
    m_target->installEventFilter(this);
    Follow();
}

void FocusRing::Follow() {
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    // The target lies inside the window and is not the window, so it has a parent. The ring
    // becomes its sibling, which puts both geometries in the same coordinates and lets a scrolled
    // or clipped parent clip the ring too.
    QWidget* parent = m_target->parentWidget();
    if (parentWidget() != parent)
        setParent(parent);
    // The ring reaches 2 + 1 = 3 pixels out on each side: a control of 100 by 30 at (10, 10) gets
    // a ring of 106 by 36 at (7, 7).
    const int out = Width + Gap;
    setGeometry(m_target->geometry().adjusted(-out, -out, out, out));
    // Needed even if the ring was showing, because setParent hides a widget. Raising it then puts
    // it above siblings that would cover it.
    show();
    raise();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            // A change of parent is followed as well, since the ring must move to the new parent
            // to stay beside its control.
            Follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight), Width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half its width would fall outside the widget and be
    // clipped. Moving the path in by 1 keeps the whole stroke inside and the gap to the control
    // free.
    const qreal half = Width / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 3, 3);
}
