/*
 * Implements the control models. Each setter updates its state and tells the attached observers
 * through Changed. Where a user's action or the matching Windows control would report the change,
 * it also sends a command code or a notify header to the parent sink. User* methods model input,
 * while code setters report only what the platform's control would.
 */
#include "platform/controls/ControlModel.h"

#include <algorithm>
#include <array>

void ControlModel::set_text(const CString& text, AllowCallback)
{
    // The base ignores AllowCallback: it stores the text and tells observers, even when the text
    // is unchanged.
    m_text = text;
    Changed(ModelChange::Text);
}

void ControlModel::set_enabled(bool enabled)
{
    // Observers hear about enabled only when it actually flips.
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Changed(ModelChange::Enabled);
}

void ControlModel::add_observer(ControlObserver* observer)
{
    m_observers.push_back(observer);
}

void ControlModel::remove_observer(ControlObserver* observer)
{
    // Removes every entry for this observer, so one that was added twice is gone at once.
    std::erase(m_observers, observer);
}

void ControlModel::SendCommand(UINT code)
{
    // Without a parent, the command is dropped.
    if (m_parent)
        m_parent->OnControlCommand(m_id, code);
}

LRESULT ControlModel::SendNotify(NMHDR& header)
{
    // hwndFrom is set to the model's own address and idFrom to its id; with no parent the result
    // is 0.
    header.hwndFrom = this;
    header.idFrom = static_cast<UINT_PTR>(m_id);
    return m_parent ? m_parent->OnControlNotify(m_id, header) : 0;
}

void ControlModel::Changed(ModelChange change, int row)
{
    // An observer may detach itself while being told, so the ones attached now
    // are told from a copy. A control has one or two; their copy stays off the
    // heap, because the list tells every check change of 100,000 rows.
    constexpr std::size_t kUsualObservers = 4;
    if (m_observers.size() <= kUsualObservers) {
        std::array<ControlObserver*, kUsualObservers> observers{};
        const std::size_t count = m_observers.size();
        std::copy_n(m_observers.begin(), count, observers.begin());
        for (std::size_t i = 0; i < count; ++i)
            observers[i]->ModelChanged(*this, change, row);
        return;
    }
    const std::vector<ControlObserver*> observers = m_observers;
    for (ControlObserver* observer : observers)
        observer->ModelChanged(*this, change, row);
}

void ButtonModel::UserClick()
{
    // A disabled button ignores the click.
    if (enabled())
        SendCommand(BN_CLICKED);
}

void EditModel::set_text(const CString& text, AllowCallback allow)
{
    // Observers are told before the dialog's EN_CHANGE handler runs, so a handler reading the
    // model sees the new text.
    ControlModel::set_text(text);
    if (allow == AllowCallback::Yes)
        SendCommand(EN_CHANGE);
}

void EditModel::UserSetText(const CString& text)
{
    set_text(text);
}

void RichEditModel::set_text(const CString& text, AllowCallback)
{
    // A rich edit reports changes only when asked to; this program never asks.
    ControlModel::set_text(text);
}

COLORREF RichEditModel::SetBackgroundColor(bool useSystemColour, COLORREF colour)
{
    COLORREF previous = m_background;
    m_systemColour = useSystemColour;
    // In system mode the stored colour becomes 0, so the next call returns 0 as the previous
    // colour.
    m_background = useSystemColour ? 0 : colour;
    Changed(ModelChange::Background);
    return previous;
}

int ItemListModel::SetCurSel(int index)
{
    // Unlike UserSelect, an out-of-range index clears the selection, and observers are told even
    // when nothing changed. The result is the new selection: index 7 in a 3-item list returns -1.
    m_selection = (index >= 0 && index < GetCount()) ? index : -1;
    Changed(ModelChange::Selection);
    return m_selection;
}

void ItemListModel::UserSelect(int index)
{
    // An invalid pick is ignored: no state change, no notice.
    if (index < 0 || index >= GetCount())
        return;
    m_selection = index;
    Changed(ModelChange::Selection);
    SendCommand(m_selectionChangeCode);
}

int ComboBoxModel::AddString(const CString& text)
{
    m_items.push_back(text);
    Changed(ModelChange::Items);
    return GetCount() - 1;
}

int ListBoxModel::InsertString(int index, const CString& text)
{
    // -1 and any index past the end append. A selection at or after the insert point moves down
    // with its item: with selection 2, inserting at 1 makes it 3.
    if (index < 0 || index > GetCount())
        index = GetCount();
    m_items.insert(m_items.begin() + index, text);
    if (m_selection >= index)
        ++m_selection;
    Changed(ModelChange::Items);
    return index;
}

void ListBoxModel::ResetContent()
{
    m_items.clear();
    m_selection = -1;
    Changed(ModelChange::Items);
}

void ProgressModel::SetRange(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
    // The bounds may come reversed. The current position is pulled into the new range, so 150
    // becomes 100 for 0 to 100.
    m_position = std::clamp(m_position, std::min(lower, upper), std::max(lower, upper));
    Changed(ModelChange::Position);
}

int ProgressModel::SetPos(int position)
{
    int previous = m_position;
    // Clamped the same way: SetPos(120) on 0 to 100 stores 100, returns the old position, and
    // notifies only if the position moved.
    m_position = std::clamp(position, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
    if (previous != m_position)
        Changed(ModelChange::Position);
    return previous;
}
