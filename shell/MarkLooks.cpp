// SPDX-License-Identifier: GPL-3.0-or-later
#include "MarkLooks.h"

#include "BlockListModel.h"

#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTableView>

namespace {

// Logical size of one mark's square. Painting below uses these units, and NewPixmap supplies the
// denser pixels behind them.
constexpr QSize MarkSize(10, 10);
// The comparison mark, then room for the edited mark.
constexpr QSize MarkIconSize(19, 10);
const QColor EditedColour(40, 90, 200);
const QColor WrongLengthColour(200, 70, 0);

enum class Shape { None, Disc, Diamond, Ring };

// Draws into the 10 by 10 square at the painter's origin, inset by 1, so a disc covers 1 to 9 each
// way. The painter's pen and brush are left changed, so later drawing has to set its own.
void PaintShape(QPainter& painter, Shape shape, const QColor& colour) {
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(MarkSize)).adjusted(1, 1, -1, -1);
    switch (shape) {
    case Shape::None:
        break;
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
        // The pen straddles the outline: the ellipse runs from 1.5 to 8.5, and half of the 1.5 pen
        // brings its outer edge to 0.75 and 9.25, still inside the square.
        painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    }
}

// A pen, slanted, its tip down to the left: the row was edited.
void PaintPen(QPainter& painter, qreal left) {
    painter.save();
    // The pen is drawn upright around the origin and then turned 45 degrees clockwise, which
    // swings its lower end to the left. With left = 11 the origin lies at (15.5, 5).
    painter.translate(left + 4.5, 5);
    painter.rotate(45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(EditedColour);
    painter.drawRect(QRectF(-1.6, -5, 3.2, 7));
    QPainterPath tip;
    // The body ends at 2 and the tip starts at 2.6, leaving a thin gap between them.
    tip.moveTo(-1.6, 2.6);
    tip.lineTo(1.6, 2.6);
    tip.lineTo(0, 5.4);
    tip.closeSubpath();
    painter.fillPath(tip, EditedColour.darker(140));
    painter.restore();
}

// A pixmap drawn at twice the size for high-density screens.
QPixmap NewPixmap(QSize size) {
    // A 19 by 10 icon gets 38 by 20 pixels. The device pixel ratio lets painters keep using the 19
    // by 10 coordinates.
    const int scale = 2;
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The pixmap has the full width even without the edited pen, so the comparison marks line up in
// all rows.
QIcon MarkIcon(Shape shape, const QColor& colour, bool edited) {
    QPixmap pixmap = NewPixmap(MarkIconSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintShape(painter, shape, colour);
    if (edited)
        PaintPen(painter, MarkSize.width() + 1);
    return QIcon(pixmap);
}

// A warning sign: an amber triangle with an exclamation mark.
QIcon WrongLengthIcon() {
    QPixmap pixmap = NewPixmap(MarkSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(5, 0.5);
    triangle.lineTo(9.6, 9.4);
    triangle.lineTo(0.4, 9.4);
    triangle.closeSubpath();
    painter.fillPath(triangle, QColor(240, 170, 0));
    painter.setPen(QPen(QColor(60, 40, 0), 1.3));
    painter.drawLine(QPointF(5, 3.4), QPointF(5, 6.4));
    painter.drawPoint(QPointF(5, 8.1));
    return QIcon(pixmap);
}

void MakeRoomForMarks(QTableView* view) {
    view->setIconSize(MarkIconSize);
    // Measured in the view's current font; a later font change needs a new call.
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

// Prepares the view's columns, then hands the model its finished icons, tips and length warning.
// otherName follows "in the ", so it is passed without an article.
void ShowMarks(QTableView* view, BlockListModel& model, const QString& otherName) {
    MakeRoomForMarks(view);
    struct Look {
        RowMark Mark;
        Shape Form;
        QColor Colour;
        QString Tip;
    };
    const Look looks[] = {
        {RowMark::None, Shape::None, {}, {}},
        {RowMark::Same, Shape::Disc, QColor(46, 139, 87),
         QStringLiteral("The same in the ") + otherName},
        {RowMark::Different, Shape::Diamond, QColor(230, 120, 20),
         QStringLiteral("Different in the ") + otherName},
        {RowMark::OnlyHere, Shape::Ring, QColor(110, 110, 130),
         QStringLiteral("Only in this list")},
    };
    // Indexed by mark: the plain icon is at mark, the edited one at mark + RowMarkCount. RowMark's
    // values must therefore stay within 0 to RowMarkCount - 1.
    QList<QVariant> icons(2 * RowMarkCount);
    QStringList tips(RowMarkCount);
    for (const Look& look : looks) {
        const int mark = int(look.Mark);
        // Without a shape the plain entry stays an invalid QVariant, while the edited entry still
        // gets an icon holding just the pen.
        if (look.Form != Shape::None)
            icons[mark] = MarkIcon(look.Form, look.Colour, false);
        icons[mark + RowMarkCount] = MarkIcon(look.Form, look.Colour, true);
        tips[mark] = look.Tip;
    }
    model.SetMarkLooks(icons, tips,
                       QStringLiteral("Edited: not saved or written since it was read or opened"));
    model.SetLengthLooks(WrongLengthIcon(), QBrush(WrongLengthColour));
}
