#pragma once
// A stand-in dialog that keeps every command and list notification it is sent.
#include <functional>
#include <vector>

#include "platform/controls/ListViewModel.h"

struct SentCommand {
    int id;
    UINT code;
    friend bool operator==(const SentCommand&, const SentCommand&) = default;
};

class RecordingSink : public NotificationSink {
public:
    void OnControlCommand(int controlId, UINT code) override { commands.push_back({ controlId, code }); }
    LRESULT OnControlNotify(int controlId, NMHDR& header) override
    {
        ids.push_back(controlId);
        notifications.push_back(reinterpret_cast<NMLISTVIEW&>(header));
        if (whileNotified)
            whileNotified(notifications.back());
        return 0;
    }
    std::vector<NMLISTVIEW> Take(UINT code)
    {
        std::vector<NMLISTVIEW> taken;
        for (const auto& n : notifications) {
            if (n.hdr.code == code)
                taken.push_back(n);
        }
        notifications.clear();
        ids.clear();
        return taken;
    }

    std::vector<SentCommand> commands;
    std::vector<NMLISTVIEW> notifications;
    std::vector<int> ids;
    // Runs inside the notification, as a dialog's handler would.
    std::function<void(const NMLISTVIEW&)> whileNotified;
};

// A list with the program's six columns and its extended styles.
inline void SetUpFileList(ListViewModel& list, bool checkBoxes = true)
{
    for (int column = 0; column < 6; ++column)
        list.InsertColumn(column, CString("c") + CString(std::to_string(column)), LVCFMT_LEFT, 10);
    list.SetExtendedStyle(checkBoxes ? (LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT) : LVS_EX_FULLROWSELECT);
}
