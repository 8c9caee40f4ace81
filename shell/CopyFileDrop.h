// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QMimeData;
class QWidget;

// What a drop of this data would open, or why it opens nothing.
struct DroppedCopies {
    QStringList Names; // the copy files, in the order the drag gave them
    QString Refusal;   // empty when the drop is taken
};
// Only files on this computer are taken, all or none, and of them only copy files (.eep,
// .bin, .txt): the order of a drag is the file manager's, so a .bid or .tid dragged along
// must not come first and decide that the list is added to rather than replaced.
DroppedCopies CopiesOf(const QMimeData* data);

// Copy files dropped on a list from a file manager open into it, as its "Load" does and
// only while that button is enabled. A drop is always a copy: the files are never moved. A
// drag that would be refused says why while it is over the list.
class CopyFileDrop : public QObject {
    Q_OBJECT

public:
    using Open = std::function<void(const QStringList& names)>;
    using Refuse = std::function<void(const QString& reason)>;

    CopyFileDrop(QAbstractItemView* list, QWidget* loadButton, Open open, Refuse refuse);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_loadButton;
    Open m_open;
    Refuse m_refuse;
};
