/*
 * Relays a control model's changes to its widget. While the redraw queue defers, changes to what a
 * control shows only set bits; they are applied later, once each, in a fixed order. Start
 * subscribes to the model and draws everything once.
 */
#include "platform/qt/QtControlBinding.h"

QtControlBinding::QtControlBinding(QtControlHost& host, ControlModel& model, QWidget* widget)
    : m_host(host), m_model(model), m_widget(widget)
{
}

namespace {
unsigned Bit(ModelChange change)
{
    // One bit per change, so each ModelChange value must be below the bit width of unsigned.
    return 1u << static_cast<unsigned>(change);
}

// What a control shows of itself, in the order a redraw applies it: the
// items before the selection among them.
constexpr ModelChange kControlChanges[] = { ModelChange::Items,      ModelChange::Selection, ModelChange::Columns,
                                            ModelChange::Text,       ModelChange::Background, ModelChange::Position,
                                            ModelChange::Enabled };

bool IsControlChange(ModelChange change)
{
    for (ModelChange c : kControlChanges) {
        if (c == change)
            return true;
    }
    return false;
}
} // namespace

QtControlBinding::~QtControlBinding()
{
    QtRedrawQueue::Forget(this);
    if (m_started)
        m_model.remove_observer(this);
}

void QtControlBinding::Start()
{
    if (m_started)
        return;
    m_started = true;
    m_model.add_observer(this);
    RefreshAll();
    m_widget->setEnabled(m_model.enabled());
}

void QtControlBinding::ModelChanged(ControlModel&, ModelChange change, int row)
{
    if (IsControlChange(change)) {
        // Two Text changes made while deferring leave one bit, so the widget redraws its text
        // once, with row -1.
        if (QtRedrawQueue::deferring()) {
            m_pending |= Bit(change);
            QtRedrawQueue::Defer(this);
            return;
        }
        // Whatever waits goes first, so the widget sees the changes in order.
        RedrawNow();
    }
    Apply(change, row);
}

void QtControlBinding::RedrawNow()
{
    const unsigned pending = m_pending;
    m_pending = 0;
    if (pending == 0)
        return;
    // Bits are cleared and the binding is taken off the queue before applying, so a change raised
    // during Apply starts a new pending set.
    QtRedrawQueue::Forget(this);
    for (ModelChange change : kControlChanges) {
        if (pending & Bit(change))
            Apply(change, -1);
    }
}

void QtControlBinding::Apply(ModelChange change, int row)
{
    if (change == ModelChange::Enabled)
        m_widget->setEnabled(m_model.enabled());
    else
        Refresh(change, row);
}

void QtControlBinding::InputDone()
{
    m_host.AfterInput();
}

void QtControlBinding::UserInput(const std::function<void()>& input)
{
    {
        QtRedrawQueue::Command command;
        // The command object lives only around the input, so InputDone and the host's after-input
        // step run once it is gone.
        input();
    }
    InputDone();
}
