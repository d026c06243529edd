#pragma once
// Runs the main dialog on the scripted desktop from a script, one action a
// line, and prints the dialog's state as JSON when asked.
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/scripted/ScriptedDesktop.h"

class CDialog;

class DriveSession {
public:
    DriveSession(std::istream& script, std::ostream& out, std::ostream& errors);
    // Runs the whole script; returns the process exit code (2 when a line failed).
    int Run();
    // With true, the first line that fails ends the script, so that nothing a
    // script meant to follow a successful line runs after a failed one.
    void set_stop_at_first_failure(bool stop) { m_stopAtFirstFailure = stop; }

private:
    bool ReadAction(std::string& line);
    bool Apply(CDialog& dialog, const std::string& line);
    bool ApplySetting(const std::vector<std::string>& words, const std::string& line);
    void RunDialog(CDialog& dialog);
    void Dump(CDialog& dialog);
    bool Fail(const std::string& line, const std::string& why);
    bool Stopped() const { return m_stopAtFirstFailure && m_failed; }
    void ReportUnrunLines();

    std::istream& m_script;
    std::ostream& m_out;
    std::ostream& m_errors;
    ScriptedDesktop m_desktop { ScriptedDesktop::Mode::Lenient };
    std::vector<CDialog*> m_stack;
    CDialog* m_root = nullptr;
    int m_lineNumber = 0;
    bool m_failed = false;
    bool m_stopAtFirstFailure = false;
    std::vector<std::string> m_pending;
};

// Text safe inside a JSON string: bytes that are not UTF-8 are written as \xNN.
std::string JsonString(const std::string& bytes);
