/*
 * Serialises the state of a dialog under test, together with what the scripted desktop recorded,
 * as one line of JSON on the session's output stream. DriveSession::Dump walks the dialog's
 * controls, then looks up fixed control ids for the file list, memo list, difference rich edit and
 * progress bar, writing each key only when that control exists. It then appends the desktop's
 * messages, opened documents, shown dialogs, save requests, jobs and wait-cursor count, and last
 * the registry settings read by DumpSettings. Every string goes through JsonString.
 */
#include <ostream>

#include "dialogs/PackingDlg.h"
#include "platform/registry/Registry.h"
#include "settings/RegistryKey.h"
#include "tools/DriveSession.h"

namespace {
// Returns the rich edit's background as a JSON string, either "system" or a #RRGGBB colour.
std::string Colour(const RichEditModel& rich)
{
    if (rich.uses_system_colour())
        return "\"system\"";
    char buffer[16];
    // COLORREF is a DWORD, which is unsigned long on Windows.
    const unsigned c = static_cast<unsigned>(rich.background());
    // COLORREF keeps red in the low byte, so bytes are printed low to high: 0x00FF8000 gives
    // "#0080FF".
    std::snprintf(buffer, sizeof buffer, "\"#%02X%02X%02X\"", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return buffer;
}

// Only the icon bits of the type count; an icon other than these four, or no icon, gives "none".
const char* IconName(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return "error";
    case MB_ICONQUESTION:
        return "question";
    case MB_ICONEXCLAMATION:
        return "exclamation";
    case MB_ICONINFORMATION:
        return "information";
    default:
        return "none";
    }
}

// Writes the "settings" object and then a "settingsKey" flag telling whether the settings key
// could be opened; with no key the object is empty. The caller writes the comma before it.
void DumpSettings(std::ostream& out)
{
    out << "\"settings\":{";
    HKEY key = nullptr;
    bool first = true;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) == static_cast<LONG>(ERROR_SUCCESS)) {
        // Only these five values are reported; a value absent from the key is skipped and leaves
        // no entry.
        for (const char* name : { kValueUnit, kValueMedia, kValueTarget, kValueOperation, kValueSourceFolder }) {
            DWORD type = 0;
            DWORD size = 0;
            // The first query asks only for the size, so the buffer can be sized before the second
            // query reads the data.
            if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != static_cast<LONG>(ERROR_SUCCESS))
                continue;
            std::string bytes(size, '\0');
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
            // The second read may report a smaller size than the first; trimming keeps stray zero
            // bytes out of the dump.
            bytes.resize(size);
            out << (first ? "" : ",") << JsonString(name) << ":";
            first = false;
            // A four-byte REG_DWORD is rebuilt little-endian and written as a bare number; every
            // other type, including a DWORD of another length, is written as a string of its raw
            // bytes.
            if (type == REG_DWORD && size == 4) {
                DWORD value = static_cast<BYTE>(bytes[0]) | (static_cast<DWORD>(static_cast<BYTE>(bytes[1])) << 8) |
                              (static_cast<DWORD>(static_cast<BYTE>(bytes[2])) << 16) |
                              (static_cast<DWORD>(static_cast<BYTE>(bytes[3])) << 24);
                out << value;
            } else {
                if (!bytes.empty() && bytes.back() == '\0')
                    bytes.pop_back();
                out << JsonString(bytes);
            }
        }
        RegCloseKey(key);
        // The closing brace is written in both branches, so the object is always closed.
        out << "},\"settingsKey\":true";
    } else {
        out << "},\"settingsKey\":false";
    }
}
} // namespace

// Writes one JSON object for the dialog the action ran on, ending with a newline and a flush, so a
// reader sees each dump as one complete line.
void DriveSession::Dump(CDialog& dialog)
{
    std::ostream& out = m_out;
    // "open" and "result" describe the root dialog in m_root, not necessarily the dialog passed
    // in, and fall back to false and 0 when there is none.
    out << "{\"dialog\":" << dialog.template_id() << ",\"open\":" << (m_root && m_root->is_open() ? "true" : "false");
    out << ",\"result\":" << (m_root ? m_root->modal_result() : 0);
    out << ",\"focus\":" << dialog.focus_id() << ",\"edits\":{";
    bool first = true;
    // Edit and rich edit texts are keyed by control id; the combos below are keyed the same way
    // and give their current selection.
    for (const auto& control : dialog.controls()) {
        if (control->kind() == ControlKind::Edit || control->kind() == ControlKind::RichEdit) {
            out << (first ? "" : ",") << "\"" << control->id() << "\":" << JsonString(control->text().str());
            first = false;
        }
    }
    out << "},\"combos\":{";
    first = true;
    for (const auto& control : dialog.controls()) {
        if (auto* combo = dynamic_cast<ComboBoxModel*>(control.get())) {
            out << (first ? "" : ",") << "\"" << combo->id() << "\":" << combo->GetCurSel();
            first = false;
        }
    }
    out << "}";
    // These keys appear only when the dialog has a control of that type at that id, so a nested
    // dialog's dump lacks them.
    if (auto* list = dialog.Control<ListViewModel>(1003)) {
        out << ",\"columns\":[";
        for (int c = 0; c < list->GetColumnCount(); ++c)
            out << (c ? "," : "") << "{\"title\":" << JsonString(list->column(c).title.str())
                << ",\"width\":" << list->column(c).width << "}";
        out << "],\"rows\":[";
        // Each row gives its cells, whether its check state is 1, whether it is selected, and its
        // item data.
        for (int row = 0; row < list->GetItemCount(); ++row) {
            out << (row ? "," : "") << "{\"cells\":[";
            for (int c = 0; c < 6; ++c)
                out << (c ? "," : "") << JsonString(list->ItemText(row, c).str());
            out << "],\"checked\":" << (list->GetCheck(row) == 1 ? "true" : "false")
                << ",\"highlighted\":" << (list->GetItemState(row, LVIS_SELECTED) ? "true" : "false")
                << ",\"data\":" << list->GetItemData(row) << "}";
        }
        out << "]";
    }
    if (auto* memos = dialog.Control<ListBoxModel>(1012)) {
        out << ",\"memos\":[";
        for (int i = 0; i < memos->GetCount(); ++i)
            out << (i ? "," : "") << JsonString(memos->item(i).str());
        out << "],\"memoSelection\":" << memos->GetCurSel();
    }
    if (auto* rich = dialog.Control<RichEditModel>(1016))
        out << ",\"difference\":{\"text\":" << JsonString(rich->text().str()) << ",\"colour\":" << Colour(*rich) << "}";
    if (auto* bar = dialog.Control<ProgressModel>(1024))
        out << ",\"progress\":" << bar->position();
    if (CMenu* menu = dialog.GetSystemMenu(FALSE)) {
        out << ",\"systemMenu\":[";
        for (std::size_t i = 0; i < menu->items().size(); ++i)
            out << (i ? "," : "") << "{\"id\":" << menu->items()[i].id << ",\"text\":"
                << JsonString(menu->items()[i].text.str()) << "}";
        out << "]";
    }
    if (dialog.icon_draw_count() > 0)
        out << ",\"iconDrawnAt\":[" << dialog.drawn_icon_position().x << "," << dialog.drawn_icon_position().y << "]";
    out << ",\"messages\":[";
    // Each message reports an answer of "yes" for IDYES, "no" for IDNO and "ok" for any other
    // value.
    std::vector<ShownMessage> messages = m_desktop.TakeMessages();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const ShownMessage& m = messages[i];
        // Only MB_YESNO counts as a question; any other button set is reported as "ok".
        const bool question = (m.type & MB_TYPEMASK) == MB_YESNO;
        out << (i ? "," : "") << "{\"caption\":" << JsonString(m.caption.str()) << ",\"text\":" << JsonString(m.text.str())
            << ",\"buttons\":\"" << (question ? "yesno" : "ok") << "\",\"icon\":\"" << IconName(m.type)
            << "\",\"answer\":\"" << (m.answer == IDYES ? "yes" : m.answer == IDNO ? "no" : "ok") << "\"}";
    }
    out << "],\"documentsOpened\":[";
    for (std::size_t i = 0; i < m_desktop.documentsOpened.size(); ++i)
        out << (i ? "," : "") << JsonString(m_desktop.documentsOpened[i].str());
    out << "],\"dialogsShown\":[";
    for (std::size_t i = 0; i < m_desktop.modalTemplates.size(); ++i)
        out << (i ? "," : "") << m_desktop.modalTemplates[i];
    out << "],\"saveDialogs\":[";
    for (std::size_t i = 0; i < m_desktop.saveRequests.size(); ++i)
        out << (i ? "," : "") << "{\"initial\":" << JsonString(m_desktop.saveRequests[i].initialPath.str())
            << ",\"filter\":" << JsonString(m_desktop.saveRequests[i].filter.str()) << "}";
    // Only the number of replace questions is written, not their content.
    out << "],\"replaceQuestions\":" << m_desktop.replaceQuestions.size();
    out << ",\"jobs\":[";
    for (std::size_t i = 0; i < m_desktop.jobs.size(); ++i) {
        const ShownJob& job = m_desktop.jobs[i];
        out << (i ? "," : "") << "{\"title\":" << JsonString(job.request.title) << ",\"files\":" << job.request.totalFiles
            << ",\"bytes\":" << job.request.totalBytes << ",\"finished\":" << job.last.filesFinished
            << ",\"bytesDone\":" << job.last.bytesDone << ",\"stopped\":" << (job.last.stopped ? "true" : "false")
            << "}";
    }
    out << "]";
    // The trailing comma is written here because DumpSettings starts directly with its key.
    out << ",\"waitCursorShown\":" << m_desktop.waitCursorShows << ",";
    DumpSettings(out);
    out << "}\n";
    out.flush();
}
