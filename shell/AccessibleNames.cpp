// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibleNames.h"

#include "FittedWidgets.h"

#include <QAccessibleWidget>

namespace {

// Answers accessibility queries for two widget classes in place of Qt's own interfaces.
// InstallAccessibleNames() registers Interface() as a factory; Qt calls it with a class name and
// the object, and gets a LabelAccess, a ChoiceAccess or null, which leaves the object to other
// factories. Both classes answer the texts they care about from the live widget and pass the rest
// to QAccessibleWidget.
class LabelAccess : public QAccessibleWidget {
public:
    explicit LabelAccess(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

class ChoiceAccess : public QAccessibleWidget {
public:
    explicit ChoiceAccess(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        // Tells Qt that objects connected to this signal are controlled by the box.
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
    }

    QString text(QAccessible::Text t) const override {
        const auto* box = static_cast<const QComboBox*>(widget());
        if (t == QAccessible::Name && !box->accessibleName().isEmpty())
            return box->accessibleName();
        // Reached for the name when the box was given none: the chosen entry then serves as both
        // name and value.
        if (t == QAccessible::Name || t == QAccessible::Value)
            return box->currentText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction())
            static_cast<QComboBox*>(widget())->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* Interface(const QString& className, QObject* object) {
    if (className == QLatin1String("FittedLabel"))
        return new LabelAccess(static_cast<QLabel*>(object));
    if (className == QLatin1String("FittedComboBox"))
        return new ChoiceAccess(static_cast<QComboBox*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibleNames() {
    // A local static is initialised once, so further calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(Interface);
        return true;
    }();
    Q_UNUSED(installed);
}
