/*
 * Creates the Qt widget for one template control and wraps it in the binding for its kind. The
 * host converts the template's dialog-unit rectangle to pixels for placement.
 */
#include "platform/qt/QtBindingFactory.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include "platform/controls/ListViewModel.h"
#include "platform/qt/QtButtonBinding.h"
#include "platform/qt/QtComboBinding.h"
#include "platform/qt/QtEditBinding.h"
#include "platform/qt/QtGroupBinding.h"
#include "platform/qt/QtIconBinding.h"
#include "platform/qt/QtListBoxBinding.h"
#include "platform/qt/QtListViewBinding.h"
#include "platform/qt/QtProgressBinding.h"
#include "platform/qt/QtStaticBinding.h"
#include "platform/qt/QtStaticText.h"

namespace {
// A new widget of type W, a child of the host, at rect.
template <class W>
W* Place(QtControlHost& host, const QRect& rect)
{
    // Parented to the host's control parent, so Qt deletes the widget along with that parent.
    auto* widget = new W(host.ControlParent());
    widget->setGeometry(rect);
    return widget;
}
} // namespace

std::unique_ptr<QtControlBinding> MakeBinding(QtControlHost& host, ControlModel& model, const ControlTemplate& t)
{
    // This one rectangle is used by every kind except the combo box.
    QRect rect = host.ToPixels(t.x, t.y, t.cx, t.cy);
    switch (t.kind) {
    case ControlKind::Static:
        return std::make_unique<QtStaticBinding>(host, model, Place<QtStaticText>(host, rect));
    case ControlKind::GroupBox:
        return std::make_unique<QtGroupBinding>(host, model, Place<QGroupBox>(host, rect));
    case ControlKind::Button:
    case ControlKind::DefaultButton:
        // The static_cast needs the model to be a ButtonModel whenever the template says Button or
        // DefaultButton. Only DefaultButton makes the button the dialog's default.
        return std::make_unique<QtButtonBinding>(host, static_cast<ButtonModel&>(model), Place<QPushButton>(host, rect),
                                                 t.kind == ControlKind::DefaultButton);
    case ControlKind::Edit:
    case ControlKind::RichEdit:
        // A rich edit gets the same single-line edit as a plain one.
        return std::make_unique<QtEditBinding>(host, model, Place<QLineEdit>(host, rect));
    case ControlKind::ComboBox: {
        // The template's height includes the drop-down list; the closed box
        // is as high as an edit.
        QRect closed = host.ToPixels(t.x, t.y, t.cx, qMin(t.cy, 14));
        return std::make_unique<QtComboBinding>(host, static_cast<ComboBoxModel&>(model), Place<QComboBox>(host, closed));
    }
    case ControlKind::ListBox:
        return std::make_unique<QtListBoxBinding>(host, static_cast<ListBoxModel&>(model), Place<QListWidget>(host, rect));
    case ControlKind::ListView:
        return std::make_unique<QtListViewBinding>(host, static_cast<ListViewModel&>(model), Place<QTableView>(host, rect));
    case ControlKind::Progress:
        return std::make_unique<QtProgressBinding>(host, static_cast<ProgressModel&>(model), Place<QProgressBar>(host, rect));
    case ControlKind::Icon:
        return std::make_unique<QtIconBinding>(host, model, Place<QLabel>(host, rect));
    }
    // A kind the switch does not name yields no binding.
    return nullptr;
}
