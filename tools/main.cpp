/*
 * Reads the options, opens the script named on the command line or falls back to standard input,
 * and hands it to a DriveSession whose Run result becomes the exit status. Options are checked in
 * order, so help, version or an error ends the run at the first argument that calls for it. Only
 * one script may be named, and after "--" every argument counts as a script path, even one that
 * starts with '-'.
 */
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/DriveSession.h"
#include "tools/DriveSystem.h"

namespace {
// Printed ahead of the help text and after every usage error.
constexpr std::string_view kUsage = "usage: lumora-drive [-e] [SCRIPT]\n";

constexpr std::string_view kHelp = R"(
Runs the Lumora window without a screen from SCRIPT (standard input without
it), one action a line, and prints the window's state as one line of JSON for
every dump.

Options:
  -e            stop at the first line that fails; nothing after it runs
  -h, --help    print this help and exit
  --version     print the version and exit

Setting actions (before the first other action they run before the window opens):
  store PLACE                   keep the settings in PLACE: a store file on Linux; on
                                Windows a key under HKEY_CURRENT_USER that stands in for it
  cd FOLDER                     change the current folder
  time SECONDS                  fix the clock at SECONDS since 1970
  set-dword NAME NUMBER         write a number setting
  set-string NAME TEXT          write a text setting
  set-bytes NAME TYPE HEX...    write a setting as raw bytes of type TYPE
  delete-value NAME             delete one setting
  delete-key                    delete all the program's settings

Window actions (to the topmost open window):
  dump                          print the state as JSON
  type ID TEXT                  type TEXT into the edit field ID
  click ID                      click the button ID
  select ID INDEX               pick item INDEX (from 0) of a drop-down list or list box
  check ROW, uncheck ROW        check or uncheck a row (index from 0, or file name)
  highlight ROW...              highlight exactly these rows
  header COLUMN                 click a column heading (sorts by it)
  width COLUMN PIXELS           drag a column to a width
  answer yes|no|ok              answer the next question or message
  pick FOLDER|cancel|no-path    answer the next folder chooser
  save PATH|cancel              answer the next save chooser
  replace yes|no|yes-to-all|no-to-all|cancel
                                answer the next question whether to replace a file
  cancel-job after-files|after-bytes N
                                press the next job's cancel button after N files or bytes
  key enter|escape|close        press Enter, Escape or the close box
  focus ID                      move the keyboard focus to control ID
  syscommand NUMBER             choose an entry of the window menu
  minimize WIDTH HEIGHT         minimise the window to that client size and paint it

Operations (select 1014 INDEX): 0 move, 1 copy, 2 CSV list, 3 text list, 4 ISO image,
  5 an ISO image per memo (disc01.iso, ...), 6 a folder per memo (disc01/, ...).
Disc kinds (select 1009 INDEX): 0 DVD-R, 1 DVD-RAM, 2 CD-R 700, 3 CD-R 650, 4 a typed size,
  5 DVD+-R DL, 6 BD-R 25 GB, 7 BD-R 50 GB (dual layer).

Exit status: 0 when every line ran, 2 when a line failed (each is reported on
standard error), the script could not be read or the arguments were wrong.
See lumora-drive(1) for the controls' ids and the JSON keys.
)";

// Writes the reason, the usage line and a pointer to --help on standard error, and returns 2, the
// status the help text gives for wrong arguments.
int UsageError(std::string_view why)
{
    std::cerr << "lumora-drive: " << why << "\n" << kUsage << "Try 'lumora-drive --help'.\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    // Element 0 is the program's own name, so the loop starts at 1.
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    bool stopAtFirstFailure = false;
    const std::string* scriptPath = nullptr;
    // Once set by "--", the checks for options are skipped, so "-- -x" takes "-x" as the script.
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Help and version exit at once with 0, but only when they come before any bad argument:
        // in "a b --help" the second script name already ends the run with 2.
        if (!optionsEnded && (argument == "-h" || argument == "--help")) {
            std::cout << kUsage << kHelp;
            return 0;
        }
        if (!optionsEnded && argument == "--version") {
            std::cout << "lumora-drive " << LUMORA_VERSION << "\n";
            return 0;
        }
        if (!optionsEnded && argument == "-e") {
            stopAtFirstFailure = true;
        } else if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument.starts_with('-')) {
            return UsageError("unknown option " + std::string(argument));
        } else if (scriptPath) {
            // A second argument that is not an option is refused, whether it comes before or after
            // "--".
            return UsageError("only one script at a time");
        } else {
            // Points into arguments, which lives until main returns.
            scriptPath = &arguments[i];
        }
    }
    std::unique_ptr<std::istream> file;
    // No script, or "-", leaves file null so that standard input is read.
    if (scriptPath && *scriptPath != "-") {
        file = OpenScript(*scriptPath);
        if (!file) {
            std::cerr << "lumora-drive: cannot read " << *scriptPath << "\n";
            return 2;
        }
    }
    // file is declared before session, so the stream the session reads outlives it.
    DriveSession session(file ? *file : std::cin, std::cout, std::cerr);
    session.set_stop_at_first_failure(stopAtFirstFailure);
    // Run's result is returned as the program's exit status.
    return session.Run();
}
