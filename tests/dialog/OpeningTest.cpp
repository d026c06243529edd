/*
 * Checks the dialog's state right after Open: its selector defaults, field texts, empty list and
 * focus on control 1000. It then checks which keys and buttons close the dialog, and with what
 * result.
 */
#include "tests/support/DialogFixture.h"

namespace {
class Opening : public DialogFixture {};

TEST_F(Opening, FirstStartSelectsDefaultsAndShowsThePresetTarget)
{
    Open();
    EXPECT_EQ(Selection(1008), 0);
    EXPECT_EQ(Selection(1009), 0);
    EXPECT_EQ(Selection(1014), 0);
    EXPECT_EQ(Text(1000), "");
    EXPECT_EQ(Text(1004), "");
    EXPECT_EQ(Text(1005), "0");
    EXPECT_EQ(Text(1016), "0");
    EXPECT_EQ(Text(1006), "4596100");
    EXPECT_EQ(list().GetItemCount(), 0);
    EXPECT_EQ(dialog().focus_id(), 1000);
}

TEST_F(Opening, EnterDoesNothingWhileEscapeAndExitClose)
{
    Open();
    dialog().PressEnter();
    EXPECT_TRUE(dialog().is_open());
    dialog().PressEscape();
    EXPECT_FALSE(dialog().is_open());
    EXPECT_EQ(dialog().modal_result(), IDCANCEL);

    Open();
    Type(1000, "typed but never pulled");
    // Clicking 1017 closes the dialog with IDOK and keeps whatever field 1000 holds as the source
    // folder, even though no scan ever ran.
    Click(1017);
    EXPECT_FALSE(dialog().is_open());
    EXPECT_EQ(dialog().modal_result(), IDOK);
    EXPECT_EQ(dialog().source_folder(), "typed but never pulled");
}
} // namespace
