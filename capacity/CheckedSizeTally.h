#pragma once
// The total of the checked rows' KB cells, kept from the list's item-change
// notifications so that a recomputation never walks the rows.
//
// It holds as long as a row's KB cell is written only while the row is
// unchecked (the scan writes it right after inserting the row, which the list
// inserts unchecked), and Reset is called whenever the list is emptied.
#include "platform/controls/Notifications.h"
#include "platform/text/CString.h"

// A row counts as checked unless its state image is the unchecked box; a row
// without any state image counts too, as the list's GetCheck reads it.
bool StateImageCountsAsChecked(UINT state);

class CheckedSizeTally {
public:
    // One LVN_ITEMCHANGED of the list, with the changed row's KB cell.
    void ItemChanged(const NMLISTVIEW& change, const CString& kbCell);
    void Reset() { m_totalKB = 0; }
    // The exact sum, held at the 64-bit limits when it goes past them.
    long long total_kb() const;
    // True while total_kb() shows a limit rather than the sum.
    bool total_clamped() const;

private:
    // Wide enough that no count of 64-bit cells can wrap it, so unchecking
    // always brings the sum back exactly.
    __extension__ using WideKB = __int128;
    WideKB m_totalKB = 0;
};

// The meter's recomputations that a command changing many checks would run
// once per changed row: while a hold lasts they are put off, and the command
// runs one at its end if any was asked for. A command that changed nothing
// runs none, as before.
class MeterRuns {
public:
    class Hold {
    public:
        explicit Hold(MeterRuns& runs) : m_runs(&runs) { ++m_runs->m_holds; }
        ~Hold() { Release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // Ends the hold; true when a run was put off and is now due (only the
        // outermost hold answers true).
        bool Release();

    private:
        MeterRuns* m_runs;
    };

    // True when a run asked for now is put off until the holds end.
    bool Defer();
    bool held() const { return m_holds > 0; }

private:
    int m_holds = 0;
    bool m_pending = false;
};
