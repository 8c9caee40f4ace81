#include "MarkLooks.h"

#include "BlockListModel.h"

#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTableView>

namespace {

constexpr QSize MarkIconSize(10, 10);

enum class Shape { Disc, Diamond, Ring };

QIcon MarkIcon(Shape shape, const QColor& colour) {
    const int scale = 2; // drawn at twice the size for high-density screens
    QPixmap pixmap(MarkIconSize * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(MarkIconSize)).adjusted(1, 1, -1, -1);
    switch (shape) {
    case Shape::Disc:
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(box);
        break;
    case Shape::Diamond: {
        QPainterPath path;
        path.moveTo(box.center().x(), box.top());
        path.lineTo(box.right(), box.center().y());
        path.lineTo(box.center().x(), box.bottom());
        path.lineTo(box.left(), box.center().y());
        path.closeSubpath();
        painter.fillPath(path, colour);
        break;
    }
    case Shape::Ring:
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    }
    return QIcon(pixmap);
}

void MakeRoomForMarks(QTableView* view) {
    view->setIconSize(MarkIconSize);
    const int idWidth =
        MarkIconSize.width() + view->fontMetrics().horizontalAdvance(QStringLiteral(" 32767")) + 18;
    QHeaderView* header = view->horizontalHeader();
    header->resizeSection(BlockListModel::IdColumn, idWidth);
    // A stretched last section never shrinks below its first size: start it small so that
    // it fits beside a vertical scroll bar.
    header->setStretchLastSection(false);
    header->resizeSection(BlockListModel::DescriptionColumn, 60);
    header->setStretchLastSection(true);
}

} // namespace

void ShowMarks(QTableView* view, BlockListModel& model, const QString& otherName) {
    MakeRoomForMarks(view);
    QList<QVariant> icons(4);
    QStringList tips(4);
    icons[int(RowMark::Same)] = MarkIcon(Shape::Disc, QColor(46, 139, 87));
    tips[int(RowMark::Same)] = QStringLiteral("The same in the ") + otherName;
    icons[int(RowMark::Different)] = MarkIcon(Shape::Diamond, QColor(230, 120, 20));
    tips[int(RowMark::Different)] = QStringLiteral("Different in the ") + otherName;
    icons[int(RowMark::OnlyHere)] = MarkIcon(Shape::Ring, QColor(110, 110, 130));
    tips[int(RowMark::OnlyHere)] = QStringLiteral("Only in this list");
    model.SetMarkLooks(icons, tips);
}
