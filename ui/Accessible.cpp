/*
 * Describes the window and its drive list to assistive tools through Qt's accessibility factory
 * hook. Once installAccessibleInterfaces has registered interfaceFor, Qt calls it with a class
 * name and an object and gets back a plain window interface for Select or a DriveListInterface for
 * DriveList. The latter keeps no state of its own: it reads its answers from the live list when
 * asked.
 */
#include "Accessible.h"

#include "DriveList.h"
#include "Select.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QKeySequence>

namespace ui {

namespace {

// A drop-down list as Qt's own describes one, but named by its accessible
// name, its entry being its value.
class DriveListInterface : public QAccessibleWidget {
public:
    explicit DriveListInterface(DriveList *list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return list()->currentText();
        // With no accessible name set, the current entry stands in as the name as well as being
        // the value.
        if (t == QAccessible::Name && list()->accessibleName().isEmpty())
            return list()->currentText();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return 1; }

    QAccessibleInterface *child(int index) const override
    {
        // The popup's view is the one child, at index 0; childCount and indexOfChild must keep
        // agreeing with this.
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child != nullptr && child->object() == list()->view() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = list()->view()->isVisible();
        return s;
    }

    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
    }

    void doAction(const QString &action) override
    {
        if (action == QAccessibleActionInterface::showMenuAction() ||
            action == QAccessibleActionInterface::pressAction()) {
            // Both actions toggle: the same request closes a popup that is already open.
            if (list()->view()->isVisible())
                list()->hidePopup();
            else
                list()->showPopup();
        }
    }

    QStringList keyBindingsForAction(const QString &action) const override
    {
        if (action == QAccessibleActionInterface::showMenuAction())
            return {QKeySequence(Qt::ALT | Qt::Key_Down).toString()};
        return {};
    }

private:
    DriveList *list() const { return static_cast<DriveList *>(widget()); }
};

QAccessibleInterface *interfaceFor(const QString &className, QObject *object)
{
    if (className == QLatin1String("ui::Select"))
        if (auto *window = qobject_cast<Select *>(object))
            return new QAccessibleWidget(window, QAccessible::Window);
    if (className == QLatin1String("ui::DriveList"))
        if (auto *list = qobject_cast<DriveList *>(object))
            return new DriveListInterface(list);
    // Null tells Qt that this factory does not know the class, so it looks further.
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    // A function-local static is initialised on the first call, so the lambda registers the
    // factory once, however many windows are made.
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    (void)installed;
}

} // namespace ui
