#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/PackingApp.h"
#include "app/ProgramHelp.h"
#include "platform/qt/QtDesktop.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

CPackingApp theApp;

namespace {
constexpr std::string_view kOptions = R"(Options:
  -h, --help    print this help and exit
  --version     print the version and exit
Qt's own options, such as -platform NAME or -style NAME, are understood.

Exit status: 0 when the window was closed, 1 when no window could be opened.
See lumora(1), and lumora-drive(1) to run the window from a script.
)";

// What Qt says while it looks for a screen. Without one it would abort with a
// page about reinstalling plugins; a missing display deserves one plain line.
struct StartupLog {
    std::vector<QString> lines;
    bool displayUnreachable = false;
};

StartupLog& Log()
{
    static StartupLog log;
    return log;
}

void RecordStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    StartupLog& log = Log();
    // The words of the X11 and the Wayland platform when the connection fails.
    if (message.contains(QLatin1String("connect to display")) || message.contains(QLatin1String("wl_display")))
        log.displayUnreachable = true;
    log.lines.push_back(qFormatLogMessage(type, context, message));
    if (type != QtFatalMsg)
        return;
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (log.displayUnreachable && x11.isEmpty() && wayland.isEmpty()) {
        std::fputs("lumora: no display to open the window on (DISPLAY is not set)\n", stderr);
    } else if (log.displayUnreachable) {
        std::fprintf(stderr, "lumora: cannot connect to the display %s\n", (x11.isEmpty() ? wayland : x11).constData());
    } else {
        // Something else, such as a broken plugin: Qt's own words say more.
        for (const QString& line : log.lines)
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    std::fflush(stderr);
    std::_Exit(1);
}

// Answers --help and --version; anything else is left to Qt and the program.
bool AnswerInformationOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fwrite(kProgramSummary.data(), 1, kProgramSummary.size(), stdout);
            std::fwrite(kOptions.data(), 1, kOptions.size(), stdout);
            return true;
        }
        if (argument == "--version") {
            std::printf("lumora %s\n", LUMORA_VERSION);
            return true;
        }
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    if (AnswerInformationOption(argc, argv))
        return 0;
    // The program speaks Japanese whatever the user's language: the stock
    // pickers' dates too. Only the time category, so numbers read as before.
    if (qEnvironmentVariableIsEmpty("LC_ALL"))
        qputenv("LC_TIME", "ja_JP.UTF-8");
    const QtMessageHandler previous = qInstallMessageHandler(RecordStartupMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    // Warnings of a start that went well are still the user's to see.
    for (const QString& line : Log().lines)
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    Log().lines.clear();

    QtDesktop desktop(IDR_MAINFRAME);
    Desktop::SetCurrent(&desktop);
    AfxSetResources(&ProgramResources());
    int status = AfxWinMain(argc, argv);
    Desktop::SetCurrent(nullptr);
    return status;
}
