// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

// A ring in the highlight colour around the control that has the keyboard focus in a window,
// however faintly the style marks the focus itself. It draws over the control's surroundings
// only, takes no clicks and no focus, and follows the control as it moves and resizes.
class FocusRing : public QWidget {
    Q_OBJECT

public:
    explicit FocusRing(QWidget* window);

    // The control the ring is around, or null.
    QWidget* Target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FocusMovedTo(QWidget* now);
    void Follow();

    QWidget* m_window;
    QPointer<QWidget> m_target;
};
