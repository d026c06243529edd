/*
 * Tests what the simple control models report to their parent through `RecordingSink`, as command
 * codes paired with the control id. An edit reports `EN_CHANGE` on every text set, by code or by
 * the user, with the new text already in place. A rich edit reports nothing. Combo and list boxes
 * report only user picks, never code selections. A disabled button drops clicks. Also covered are
 * observer rounds that survive detaching during notification, and progress positions clamped to
 * the range.
 */
#include <gtest/gtest.h>

#include "tests/controls/RecordingSink.h"

namespace {

// Four code sets, including a repeated and an empty text, plus one typed text make exactly five
// `EN_CHANGE` commands from id 1006.
TEST(EditNotifications, EverySetTextReportsAChange)
{
    RecordingSink sink;
    EditModel edit { 1006 };
    edit.set_parent(&sink);
    // The control itself does not compare: an equal text is reported too, so
    // whoever wants quiet must compare before setting.
    const char* texts[] = { "4596100", "4596100", "", "表" };
    for (const char* text : texts)
        edit.set_text(text);
    edit.UserSetText("typed");
    ASSERT_EQ(sink.commands.size(), 5u);
    for (const auto& command : sink.commands)
        EXPECT_EQ(command, (SentCommand { 1006, EN_CHANGE }));
    EXPECT_EQ(edit.text(), "typed");
}

TEST(EditNotifications, TheNewTextIsInPlaceWhenTheChangeIsReported)
{
    // A sink that reads the edit's text at the moment the command arrives.
    struct Reader : NotificationSink {
        EditModel* edit = nullptr;
        CString seen;
        void OnControlCommand(int, UINT) override { seen = edit->text(); }
        LRESULT OnControlNotify(int, NMHDR&) override { return 0; }
    } reader;
    EditModel edit { 1000 };
    reader.edit = &edit;
    edit.set_parent(&reader);
    edit.UserSetText("/data");
    EXPECT_EQ(reader.seen, "/data");
}

// Whoever is attached when a change happens hears it, even if an earlier
// observer detaches it (or itself) while being told; later changes reach only
// those still attached. Both a usual control (few observers) and a crowded one.
TEST(ControlObservers, DetachingWhileBeingToldKeepsTheRoundWhole)
{
    struct Observer : ControlObserver {
        ControlModel* model = nullptr;
        std::vector<Observer*> detachOnChange;
        int heard = 0;
        void ModelChanged(ControlModel&, ModelChange, int) override
        {
            ++heard;
            for (Observer* observer : detachOnChange)
                model->remove_observer(observer);
            detachOnChange.clear();
        }
    };
    // For each size, the first and last observers are different objects, so the first can detach
    // both itself and another.
    for (int count : { 2, 4, 5, 9 }) {
        SCOPED_TRACE(count);
        EditModel edit { 1006 };
        std::vector<Observer> observers(static_cast<std::size_t>(count));
        for (Observer& observer : observers) {
            observer.model = &edit;
            edit.add_observer(&observer);
        }
        // The first one detaches itself and the last one.
        observers.front().detachOnChange = { &observers.front(), &observers.back() };
        // The last observer still hears "a" although the first removed it earlier in the same
        // round.
        edit.set_text("a");
        for (const Observer& observer : observers)
            EXPECT_EQ(observer.heard, 1);
        edit.set_text("b");
        EXPECT_EQ(observers.front().heard, 1);
        EXPECT_EQ(observers.back().heard, 1);
        for (std::size_t i = 1; i + 1 < observers.size(); ++i)
            EXPECT_EQ(observers[i].heard, 2);
        // The middle observers are removed so `edit` keeps no pointers to them. `observers` is
        // destroyed before `edit` at the end of each iteration.
        for (std::size_t i = 1; i + 1 < observers.size(); ++i)
            edit.remove_observer(&observers[i]);
    }
}

TEST(RichEditNotifications, TextChangesAreNotReported)
{
    RecordingSink sink;
    RichEditModel rich { 1016 };
    rich.set_parent(&sink);
    rich.set_text("12 余裕");
    // Passing false turns off the system colour, as `uses_system_colour` then shows.
    rich.SetBackgroundColor(false, 0x8080FF);
    EXPECT_TRUE(sink.commands.empty());
    EXPECT_EQ(rich.text(), "12 余裕");
    EXPECT_FALSE(rich.uses_system_colour());
    EXPECT_EQ(rich.background(), 0x8080FFu);
}

struct PickCase {
    int index;
    bool reported;
    int selectionAfter;
};

TEST(ComboBoxNotifications, OnlyAUsersPickIsReported)
{
    RecordingSink sink;
    ComboBoxModel combo { 1009 };
    combo.set_parent(&sink);
    // `AddString` appends and returns indices 0 to 4 in order, and nothing is selected until a
    // selection is made.
    int expectedIndex = 0;
    for (const char* item : { "DVD-R", "DVD-RAM", "CD-R 700", "CD-R 650", "任意サイズ" })
        EXPECT_EQ(combo.AddString(item), expectedIndex++);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);

    // By code: never reported, out of range clears.
    const struct {
        int index;
        int result;
    } setCases[] = { { 2, 2 }, { 4, 4 }, { 5, CB_ERR }, { 7, CB_ERR }, { -1, CB_ERR }, { 0, 0 } };
    for (const auto& c : setCases) {
        EXPECT_EQ(combo.SetCurSel(c.index), c.result) << c.index;
        EXPECT_EQ(combo.GetCurSel(), c.result) << c.index;
    }
    EXPECT_TRUE(sink.commands.empty());

    // Picking index 3 again is still reported. An out-of-range user pick is ignored and keeps
    // selection 3, unlike `SetCurSel`, which clears.
    const PickCase picks[] = { { 3, true, 3 }, { 3, true, 3 }, { 5, false, 3 }, { -1, false, 3 }, { 0, true, 0 } };
    for (const auto& p : picks) {
        sink.commands.clear();
        combo.UserSelect(p.index);
        EXPECT_EQ(sink.commands.size(), p.reported ? 1u : 0u) << p.index;
        if (p.reported) {
            EXPECT_EQ(sink.commands[0], (SentCommand { 1009, CBN_SELCHANGE }));
        }
        EXPECT_EQ(combo.GetCurSel(), p.selectionAfter) << p.index;
    }
}

TEST(ListBoxNotifications, OnlyAUsersPickIsReported)
{
    RecordingSink sink;
    ListBoxModel box { 1012 };
    box.set_parent(&sink);
    // Index -1 appends.
    EXPECT_EQ(box.InsertString(-1, "memo 1"), 0);
    EXPECT_EQ(box.InsertString(-1, "memo 2"), 1);
    EXPECT_EQ(box.SetCurSel(1), 1);
    // An insertion above the selection moves the selection with its item.
    EXPECT_EQ(box.InsertString(0, "memo 0"), 0);
    EXPECT_EQ(box.GetCurSel(), 2);
    EXPECT_EQ(box.item(2), "memo 2");
    // Index 9 is past the end of three items, so the text is appended at 3. Index 4 is then out of
    // range.
    EXPECT_EQ(box.InsertString(9, "last"), 3);
    EXPECT_EQ(box.SetCurSel(4), LB_ERR);
    EXPECT_TRUE(sink.commands.empty());

    // The second pick is out of range, so only one command arrives and selection 1 stays.
    box.UserSelect(1);
    box.UserSelect(4);
    ASSERT_EQ(sink.commands.size(), 1u);
    EXPECT_EQ(sink.commands[0], (SentCommand { 1012, LBN_SELCHANGE }));
    EXPECT_EQ(box.GetCurSel(), 1);

    // Clearing the items empties the selection without a notification.
    box.ResetContent();
    EXPECT_EQ(box.GetCount(), 0);
    EXPECT_EQ(box.GetCurSel(), LB_ERR);
    EXPECT_EQ(sink.commands.size(), 1u);
}

TEST(ButtonNotifications, ADisabledButtonSendsNothing)
{
    RecordingSink sink;
    ButtonModel button { 1002, ControlKind::Button };
    button.set_parent(&sink);
    // The first click is reported, the one while disabled is dropped, and the one after
    // re-enabling is reported.
    button.UserClick();
    button.set_enabled(false);
    button.UserClick();
    button.set_enabled(true);
    button.UserClick();
    ASSERT_EQ(sink.commands.size(), 2u);
    EXPECT_EQ(sink.commands[1], (SentCommand { 1002, BN_CLICKED }));
}

TEST(ProgressModel, KeepsItsPositionInsideTheRange)
{
    ProgressModel bar { 1024 };
    // `SetPos` returns the previous position and clamps to 0 to 100: 150 becomes 100 and -3
    // becomes 0.
    bar.SetRange(0, 100);
    const struct {
        int set;
        int previous;
        int after;
    } cases[] = { { 50, 0, 50 }, { 150, 50, 100 }, { -3, 100, 0 }, { 100, 0, 100 } };
    for (const auto& c : cases) {
        EXPECT_EQ(bar.SetPos(c.set), c.previous) << c.set;
        EXPECT_EQ(bar.position(), c.after) << c.set;
    }
}

} // namespace
