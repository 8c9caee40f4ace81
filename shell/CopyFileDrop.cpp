// SPDX-License-Identifier: GPL-3.0-or-later
#include "CopyFileDrop.h"

#include "CopyFiles.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

// Short enough for the status bar beside the progress bar.
const QString NotCopyFiles = QStringLiteral("Only copy files (.eep, .bin, .txt) open here.");
const QString NotOnThisComputer = QStringLiteral("%1 is not on this computer: copy it here first.");
const QString NotCopied = QStringLiteral("Files dropped here are copied, never moved.");
const QString CannotOpenNow = QStringLiteral("The user's list cannot be changed now.");

} // namespace

DroppedCopies CopiesOf(const QMimeData* data) {
    // Data without any URLs, such as dragged text, is refused in the same words as files of the
    // wrong kind.
    if (!data || !data->hasUrls())
        return {{}, NotCopyFiles};
    DroppedCopies dropped;
    for (const QUrl& url : data->urls()) {
        // One file from elsewhere refuses the whole drag: the names gathered so far are thrown
        // away with dropped. A local file that is no copy file is merely left out, and matters
        // only when nothing else remains.
        if (!url.isLocalFile())
            return {{}, NotOnThisComputer.arg(url.fileName())};
        const QString name = url.toLocalFile();
        if (CopyFormatOf(name) != CopyFormat::Other)
            dropped.Names.append(name);
    }
    if (dropped.Names.isEmpty())
        dropped.Refusal = NotCopyFiles;
    return dropped;
}

CopyFileDrop::CopyFileDrop(QAbstractItemView* list, QWidget* loadButton, Open open, Refuse refuse)
    : QObject(list), m_loadButton(loadButton), m_open(std::move(open)),
      m_refuse(std::move(refuse)) {
    // An item view receives its drag events on the viewport, so both the permission and the filter
    // go there and not on the list itself.
    list->viewport()->setAcceptDrops(true);
    list->viewport()->installEventFilter(this);
}

bool CopyFileDrop::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    // Drag enter and drag move events derive from QDropEvent, so one cast serves all three types.
    auto* drop = static_cast<QDropEvent*>(event);
    DroppedCopies dropped = CopiesOf(drop->mimeData());
    // The checks run in order and the first refusal stands, so a wrong file is named before a busy
    // list is. Here the source offers no copying at all, only a move or a link.
    if (dropped.Refusal.isEmpty() && !(drop->possibleActions() & Qt::CopyAction))
        dropped.Refusal = NotCopied;
    // A button that is gone or was never given counts as disabled.
    if (dropped.Refusal.isEmpty() && !(m_loadButton && m_loadButton->isEnabled()))
        dropped.Refusal = CannotOpenNow;
    if (!dropped.Refusal.isEmpty()) {
        drop->ignore();
        if (type != QEvent::DragMove) // said once as the drag comes over the list
            m_refuse(dropped.Refusal);
        // True keeps the event from the view's own drag handling, which could otherwise accept or
        // ignore it differently.
        return true;
    }
    // The source may propose a move, for instance with Shift held. Answering with a copy tells it
    // to leave its files where they are.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // Opened once the drop has returned, so that a message about the files never holds up
    // the file manager that the files came from.
    if (type == QEvent::Drop)
        QTimer::singleShot(0, this, [this, names = dropped.Names] { m_open(names); });
    return true;
}
