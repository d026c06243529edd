// What a user waits for in the real program: its window on an X server, driven
// through the server as a user drives it, each command timed until its result
// is on the screen.
//
//     lumora_xwindow_bench [--rows N] [--rounds R] [--app PATH] [--keep-shots DIR]
//
// (--rounds 0 only makes the files and prints their folder.)
// Needs DISPLAY (an Xvfb with a window manager: bench/window/run-x.sh). Each
// round starts the program afresh with its own HOME, so its settings are its
// own. Per command it reports the felt time (until the watched part of the
// window changed for the last time and the program answers again), the longest
// stretch a patch of the window stayed unpainted (a small window is put over it
// every half second and taken away again), and when the wait cursor came up.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/window/RealisticFolder.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Windows come and go while they are looked at; a request about one that has
// just gone is no fault.
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The main dialog's template is 338 by 465 dialog units; the window scales it
// to whatever font it chose, so every place is found through the window's size.
constexpr double kTemplateWidth = 338;
constexpr double kTemplateHeight = 465;

struct DialogPlace {
    double x;
    double y;
    double width;
    double height;
};

// Places in dialog units, from the dialog's template. The list's header and
// rows are inside the list control (3, 66, 332, 206); its visible columns were
// read off a screenshot.
constexpr DialogPlace kSourceEdit{7, 26, 214, 14};
constexpr DialogPlace kScanButton{269, 26, 62, 14};
constexpr DialogPlace kAutoFillButton{221, 48, 38, 14};
constexpr DialogPlace kCheckHighlightedButton{263, 48, 32, 14};
constexpr DialogPlace kClearButton{299, 48, 32, 14};
constexpr DialogPlace kListRows{6, 77, 310, 34};
constexpr DialogPlace kNameHeader{60, 68, 90, 6};
constexpr DialogPlace kKbHeader{216, 68, 30, 6};
constexpr DialogPlace kDateHeader{260, 68, 50, 6};
constexpr DialogPlace kSomeRow{60, 84, 80, 4};
constexpr DialogPlace kTotalEdit{110, 297, 64, 13};
constexpr DialogPlace kAddMemoButton{12, 357, 136, 14};
constexpr DialogPlace kMemoList{152, 357, 176, 40};
constexpr DialogPlace kFirstMemo{160, 358, 100, 6};
constexpr DialogPlace kPlanButton{80, 375, 68, 14};
constexpr DialogPlace kOutputEdit{82, 434, 205, 14};
constexpr DialogPlace kRunButton{134, 451, 70, 13};
constexpr DialogPlace kExitButton{288, 451, 47, 13};
// A patch of the first line of text, which no command changes.
constexpr DialogPlace kProbePatch{12, 7, 24, 7};

class XScreen {
public:
    XScreen()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        XSetErrorHandler(IgnoreError);
        m_root = DefaultRootWindow(m_display);
        int error = 0;
        int major = 0;
        int minor = 0;
        int testEvent = 0;
        if (!XTestQueryExtension(m_display, &testEvent, &error, &major, &minor) ||
            !XFixesQueryExtension(m_display, &m_fixesEvent, &error)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
            return;
        }
        XFixesSelectCursorInput(m_display, m_root, XFixesDisplayCursorNotifyMask);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0xff00ff;
        m_probe = XCreateWindow(m_display, m_root, 0, 0, 8, 8, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel, &attributes);
        XSync(m_display, False);
    }
    ~XScreen()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool ok() const { return m_display != nullptr; }
    Display* display() const { return m_display; }
    Window root() const { return m_root; }

    std::vector<unsigned char> Grab(const Rect& r) const
    {
        XImage* image = XGetImage(m_display, m_root, r.x, r.y, static_cast<unsigned>(r.width),
                                  static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
        if (!image)
            return {};
        const auto* bytes = reinterpret_cast<const unsigned char*>(image->data);
        std::vector<unsigned char> pixels(bytes, bytes + static_cast<std::size_t>(image->bytes_per_line) * r.height);
        XDestroyImage(image);
        return pixels;
    }

    void Move(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }
    void Press(bool down)
    {
        XTestFakeButtonEvent(m_display, 1, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    void Key(KeySym symbol, bool down)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, symbol), down ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    void Stroke(KeySym symbol, KeySym modifier = NoSymbol)
    {
        if (modifier != NoSymbol)
            Key(modifier, true);
        Key(symbol, true);
        Key(symbol, false);
        if (modifier != NoSymbol)
            Key(modifier, false);
    }
    void Type(const std::string& text)
    {
        for (const char c : text) {
            const KeySym symbol = static_cast<unsigned char>(c);
            const KeyCode code = XKeysymToKeycode(m_display, symbol);
            const bool shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != symbol;
            Stroke(symbol, shifted ? XK_Shift_L : NoSymbol);
        }
    }

    // Whether the cursor on the screen is a wait cursor: the theme's wait
    // cursors are animated, and their frames carry no name, where the arrow,
    // the text cursor and the others carry theirs.
    bool CursorBusy() const
    {
        XFixesCursorImage* image = XFixesGetCursorImage(m_display);
        if (!image)
            return false;
        const bool busy = IsBusy(image->atom);
        XFree(image);
        return busy;
    }
    // Whether the cursor shown last is a wait cursor, from the events since
    // the last call; nothing when it did not change.
    std::optional<bool> CursorChange()
    {
        std::optional<bool> busy;
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_fixesEvent + XFixesCursorNotify)
                busy = IsBusy(reinterpret_cast<XFixesCursorNotifyEvent*>(&event)->cursor_name);
        }
        return busy;
    }

    void ShowProbe(const Rect& r)
    {
        XMoveResizeWindow(m_display, m_probe, r.x, r.y, static_cast<unsigned>(r.width),
                          static_cast<unsigned>(r.height));
        XMapRaised(m_display, m_probe);
        XSync(m_display, False);
    }
    void HideProbe()
    {
        XUnmapWindow(m_display, m_probe);
        XSync(m_display, False);
    }

    // Viewable top-level windows of the process, at any depth below the
    // window manager's frames, with their places on the screen.
    std::map<Window, Rect> WindowsOf(pid_t pid) const
    {
        std::map<Window, Rect> found;
        Collect(m_root, pid, 0, found);
        return found;
    }

    std::string Name(Window window) const
    {
        char* name = nullptr;
        std::string text;
        if (XFetchName(m_display, window, &name) && name)
            text = name;
        if (name)
            XFree(name);
        return text;
    }

private:
    bool IsBusy(Atom name) const
    {
        if (name == None)
            return true;
        char* text = XGetAtomName(m_display, name);
        const std::string cursor = text ? text : "";
        if (text)
            XFree(text);
        return cursor == "watch" || cursor == "wait" || cursor == "progress" || cursor == "left_ptr_watch";
    }
    void Collect(Window window, pid_t pid, int depth, std::map<Window, Rect>& found) const
    {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, window, &rootReturn, &parent, &children, &count))
            return;
        for (unsigned i = 0; i < count; ++i) {
            const Window child = children[i];
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, child, &attributes) || attributes.map_state != IsViewable)
                continue;
            if (PidOf(child) == pid && attributes.width > 40 && attributes.height > 40) {
                int x = 0;
                int y = 0;
                Window ignored = 0;
                XTranslateCoordinates(m_display, child, m_root, 0, 0, &x, &y, &ignored);
                found[child] = Rect{x, y, attributes.width, attributes.height};
            } else if (depth < 2) {
                Collect(child, pid, depth + 1, found);
            }
        }
        if (children)
            XFree(children);
    }
    pid_t PidOf(Window window) const
    {
        const Atom property = XInternAtom(m_display, "_NET_WM_PID", True);
        if (property == None)
            return 0;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(m_display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && format == 32)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return pid;
    }

    Display* m_display = nullptr;
    Window m_root = 0;
    Window m_probe = 0;
    int m_fixesEvent = 0;
};

// Whether two pictures of one place differ by more than a blinking text
// caret: a change narrower than a few pixels counts as none.
bool Changed(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after, const Rect& place)
{
    if (before.size() != after.size() || place.height <= 0)
        return true;
    const std::size_t line = before.size() / static_cast<std::size_t>(place.height);
    const std::size_t pixel = line / static_cast<std::size_t>(place.width);
    std::size_t left = line;
    std::size_t right = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            left = std::min(left, i % line);
            right = std::max(right, i % line);
        }
    }
    return left <= right && (right - left) / std::max<std::size_t>(pixel, 1) >= 4;
}

// What one command cost, as the user saw it.
struct Outcome {
    double felt = -1;     // until the result was on the screen
    double unpainted = 0; // the longest stretch the probed patch stayed unpainted
    double cursor = -1;   // until the wait cursor came up, or -1 without one
    bool changed = false; // whether the watched part changed at all
    int boxes = 0;        // windows the command opened (answered with Enter)
    bool timedOut = false;
};

// One run of the program, with the dialog's places on the screen.
class Session {
public:
    Session(XScreen& screen, pid_t pid, const Rect& frame) : m_screen(screen), m_pid(pid), m_frame(frame) {}

    Rect Place(const DialogPlace& p) const
    {
        const double ux = m_frame.width / kTemplateWidth;
        const double uy = m_frame.height / kTemplateHeight;
        const int left = static_cast<int>(std::lround(p.x * ux));
        const int top = static_cast<int>(std::lround(p.y * uy));
        return Rect{m_frame.x + left, m_frame.y + top, static_cast<int>(std::lround((p.x + p.width) * ux)) - left,
                    static_cast<int>(std::lround((p.y + p.height) * uy)) - top};
    }
    void PointAt(const DialogPlace& p)
    {
        const Rect r = Place(p);
        m_screen.Move(r.x + r.width / 2, r.y + r.height / 2);
        Sleep(0.05);
    }
    void Click(const DialogPlace& p)
    {
        PointAt(p);
        m_screen.Press(true);
        m_screen.Press(false);
    }
    void ReplaceText(const DialogPlace& p, const std::string& text)
    {
        // Each key waits for the one before: a loaded program may still be
        // placing the caret of the click.
        Click(p);
        Sleep(0.3);
        m_screen.Stroke(XK_End);
        Sleep(0.1);
        m_screen.Stroke(XK_Home, XK_Shift_L);
        Sleep(0.1);
        m_screen.Type(text);
        Sleep(0.2);
    }

    // Runs TRIGGER (the user's last act of the command) and watches WATCH until
    // the command's result stands and the program answers again. A window the
    // command opens becomes what is watched; with ANSWER it is answered with
    // Enter once drawn, otherwise the step ends with it on the screen.
    Outcome Measure(const DialogPlace& watch, const std::function<void()>& trigger, bool answer = true,
                    double timeout = 600)
    {
        Outcome outcome;
        const Rect probe = Place(kProbePatch);
        const auto reference = m_screen.Grab(probe);
        Rect watched = Place(watch);
        std::vector<unsigned char> last = m_screen.Grab(watched);
        const std::map<Window, Rect> before = m_screen.WindowsOf(m_pid);
        Sleep(0.15);
        m_screen.CursorChange();
        bool busy = m_screen.CursorBusy();

        trigger();
        const Clock::time_point start = Clock::now();
        double lastChange = 0;
        double lastRestore = -1;
        double idleRestore = -1;
        double probeHidden = -1;
        double nextProbe = 0;
        std::optional<Window> opened;
        double answeredAt = -1;
        for (;;) {
            const double now = Since(start);
            if (const auto change = m_screen.CursorChange()) {
                busy = *change;
                if (busy && outcome.cursor < 0)
                    outcome.cursor = now;
                if (busy)
                    idleRestore = -1;
            }
            if (probeHidden < 0 && now >= nextProbe) {
                m_screen.ShowProbe(probe);
                m_screen.HideProbe();
                probeHidden = Since(start);
            } else if (probeHidden >= 0 && m_screen.Grab(probe) == reference) {
                outcome.unpainted = std::max(outcome.unpainted, now - probeHidden);
                lastRestore = now;
                if (idleRestore < 0 && !busy)
                    idleRestore = now;
                nextProbe = probeHidden + 0.5;
                probeHidden = -1;
            }
            if (!opened) {
                for (const auto& [window, place] : m_screen.WindowsOf(m_pid)) {
                    if (before.count(window) == 0) {
                        opened = window;
                        watched = place;
                        ++outcome.boxes;
                        break;
                    }
                }
            }
            if (answeredAt < 0) {
                std::vector<unsigned char> picture = m_screen.Grab(watched);
                if (Changed(last, picture, watched)) {
                    last = std::move(picture);
                    lastChange = now;
                    outcome.changed = true;
                }
            }
            const double quiet = now - std::max(lastChange, answeredAt);
            if (answer && opened && answeredAt < 0 && outcome.changed && quiet >= 0.5) {
                m_screen.Stroke(XK_Return);
                answeredAt = Since(start);
            }
            const bool boxGone = !answer || !opened || m_screen.WindowsOf(m_pid).count(*opened) == 0;
            const bool answering = lastRestore > std::max(lastChange, answeredAt) && probeHidden < 0;
            if (answering && boxGone && quiet >= 1.0 && !busy && (outcome.changed || now >= 3.0))
                break;
            if (now > timeout) {
                outcome.timedOut = true;
                break;
            }
            Sleep(0.01);
        }
        // Without a visible change, the command counts until the program answered
        // with its usual cursor.
        outcome.felt = outcome.changed ? lastChange : idleRestore;
        return outcome;
    }

private:
    XScreen& m_screen;
    pid_t m_pid;
    Rect m_frame;
};

std::string MakeTemporaryFolder(const char* stem)
{
    std::string folder = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!::mkdtemp(folder.data()))
        return {};
    return folder;
}

// The program's settings in that home start its processing method at the CSV
// list (the driver beside it writes them), so that no key lost while the
// window is busy can leave it at 移動 and move the file set away.
bool PresetListExport(const std::string& app, const std::string& home)
{
    const fs::path drive = fs::path(app).parent_path().parent_path() / "tools" / "lumora-drive";
    const std::string store = home + "/.config/lumora";
    std::error_code ignored;
    fs::create_directories(store, ignored);
    const std::string script = home + "/preset.txt";
    std::ofstream(script) << "store " << store << "/registry.db\nset-dword defhowtouse 2\n";
    const std::string command = "'" + drive.string() + "' -e '" + script + "' >/dev/null";
    return std::system(command.c_str()) == 0;
}

// Starts the program with a home of its own.
pid_t Launch(const std::string& app, const std::string& home)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        ::execl(app.c_str(), app.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

long MemoryKb(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field) + 1);
    }
    return -1;
}

struct StepFigures {
    std::vector<double> felt;
    std::vector<double> unpainted;
    std::vector<double> cursor;
    int unchanged = 0;
    int boxes = 0;
    int timeouts = 0;
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Figure(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

struct Options {
    int rows = 100000;
    int rounds = 3;
    std::string app = "build/app/lumora";
    std::string shots;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--rows")
            options.rows = std::atoi(argv[i + 1]);
        else if (name == "--rounds")
            options.rounds = std::atoi(argv[i + 1]);
        else if (name == "--app")
            options.app = argv[i + 1];
        else if (name == "--keep-shots")
            options.shots = argv[i + 1];
    }
    if (options.rows <= 0 || options.rounds < 0 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s [--rows N] [--rounds R] [--app PATH] [--keep-shots DIR]\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    XScreen screen;
    if (!screen.ok()) {
        std::fprintf(stderr, "no X display with XTest and XFixes (DISPLAY=%s)\n", std::getenv("DISPLAY"));
        return 1;
    }
    std::printf("making or finding %d files...\n", options.rows);
    std::fflush(stdout);
    const fs::path folder = EnsureRealisticFolder(options.rows);
    if (options.rounds == 0) {
        std::printf("%s\n", folder.c_str());
        return 0;
    }

    std::vector<std::string> order;
    std::map<std::string, StepFigures> figures;
    std::vector<long> scanKb;
    std::vector<long> peakKb;
    auto record = [&](const std::string& name, const Outcome& outcome) {
        if (figures.count(name) == 0)
            order.push_back(name);
        StepFigures& f = figures[name];
        f.felt.push_back(outcome.felt);
        f.unpainted.push_back(outcome.unpainted);
        if (outcome.cursor >= 0)
            f.cursor.push_back(outcome.cursor);
        f.unchanged += outcome.changed ? 0 : 1;
        f.boxes += outcome.boxes;
        f.timeouts += outcome.timedOut ? 1 : 0;
        std::printf("  %-22s felt %7.3f s  unpainted %6.3f s  cursor %s%s%s\n", name.c_str(), outcome.felt,
                    outcome.unpainted, outcome.cursor < 0 ? "none" : (Figure(outcome.cursor) + " s").c_str(),
                    outcome.changed ? "" : "  (no visible change)", outcome.timedOut ? "  TIMED OUT" : "");
        std::fflush(stdout);
    };

    for (int round = 0; round < options.rounds; ++round) {
        const std::string home = MakeTemporaryFolder("lumora-xbench-home");
        const std::string output = MakeTemporaryFolder("lumora-xbench-out");
        if (!PresetListExport(options.app, home)) {
            std::fprintf(stderr, "could not preset the list export with lumora-drive beside %s\n", options.app.c_str());
            return 1;
        }
        const pid_t pid = Launch(options.app, home);
        std::optional<Window> main;
        Rect frame;
        for (int tries = 0; tries < 300 && !main; ++tries) {
            Sleep(0.1);
            for (const auto& [window, place] : screen.WindowsOf(pid)) {
                if (screen.Name(window) == "Lumora") {
                    main = window;
                    frame = place;
                }
            }
        }
        if (!main) {
            std::fprintf(stderr, "the program's window did not appear\n");
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return 1;
        }
        // The window manager places the window after it first appears.
        Sleep(1.0);
        frame = screen.WindowsOf(pid)[*main];
        std::printf("round %d: window %dx%d at %d,%d\n", round + 1, frame.width, frame.height, frame.x, frame.y);
        Session s(screen, pid, frame);

        s.ReplaceText(kSourceEdit, folder.string());
        record("scan", s.Measure(kListRows, [&] { s.Click(kScanButton); }));
        scanKb.push_back(MemoryKb(pid, "VmRSS:"));
        record("header: name", s.Measure(kListRows, [&] { s.Click(kNameHeader); }));
        record("header: KB", s.Measure(kListRows, [&] { s.Click(kKbHeader); }));
        record("header: date", s.Measure(kListRows, [&] { s.Click(kDateHeader); }));
        s.Click(kSomeRow);
        Sleep(0.5);
        record("Ctrl+A", s.Measure(kListRows, [&] { screen.Stroke(XK_a, XK_Control_L); }));
        record("一括", s.Measure(kTotalEdit, [&] { s.Click(kCheckHighlightedButton); }));
        record("memo add", s.Measure(kMemoList, [&] { s.Click(kAddMemoButton); }));
        record("クリア", s.Measure(kTotalEdit, [&] { s.Click(kClearButton); }));
        record("memo recall", s.Measure(kTotalEdit, [&] { s.Click(kFirstMemo); }));
        record("クリア again", s.Measure(kTotalEdit, [&] { s.Click(kClearButton); }));
        record("自動選択", s.Measure(kTotalEdit, [&] { s.Click(kAutoFillButton); }));
        record("振り分け", s.Measure(kMemoList, [&] { s.Click(kPlanButton); }));

        // The list export (the operation the settings started with), an
        // output folder that exists, then the save dialog with a name typed in.
        s.ReplaceText(kOutputEdit, output);
        if (!options.shots.empty())
            std::system(
                ("import -window root " + options.shots + "/before-export-" + std::to_string(round) + ".png").c_str());
        record("export: save dialog", s.Measure(
                                          kTotalEdit, [&] { s.Click(kRunButton); }, false));
        if (!options.shots.empty())
            std::system(
                ("import -window root " + options.shots + "/save-dialog-" + std::to_string(round) + ".png").c_str());
        screen.Stroke(XK_End);
        screen.Stroke(XK_Home, XK_Shift_L);
        screen.Type("list-" + std::to_string(round + 1) + ".csv");
        Sleep(0.3);
        if (!options.shots.empty())
            std::system(
                ("import -window root " + options.shots + "/name-typed-" + std::to_string(round) + ".png").c_str());
        record("export: written", s.Measure(kTotalEdit, [&] { screen.Stroke(XK_Return); }));
        const fs::path list = fs::path(output) / ("list-" + std::to_string(round + 1) + ".csv");
        std::error_code missing;
        const auto bytes = fs::file_size(list, missing);
        std::printf("  list %s: %s\n", list.c_str(), missing ? "MISSING" : (std::to_string(bytes) + " bytes").c_str());
        peakKb.push_back(MemoryKb(pid, "VmHWM:"));

        s.Click(kExitButton);
        for (int tries = 0; tries < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++tries)
            Sleep(0.1);
        if (::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(home, ignored);
        fs::remove_all(output, ignored);
    }

    std::printf("\n%d rows (%s), %d rounds; felt = until the result is on the screen\n", options.rows, folder.c_str(),
                options.rounds);
    std::printf("| Step | felt min s | felt median s | felt max s | unpainted median s | unpainted max s | wait "
                "cursor after, median s |\n|---|---|---|---|---|---|---|\n");
    for (const std::string& name : order) {
        const StepFigures& f = figures[name];
        std::string notes;
        if (f.unchanged)
            notes += " (" + std::to_string(f.unchanged) + "× no visible change)";
        if (f.boxes)
            notes += " (" + std::to_string(f.boxes) + " windows opened)";
        if (f.timeouts)
            notes += " (" + std::to_string(f.timeouts) + "× timed out)";
        const std::string cursor = f.cursor.empty()
                                       ? "none"
                                       : Figure(Median(f.cursor)) + " (" + std::to_string(f.cursor.size()) + "/" +
                                             std::to_string(f.felt.size()) + ")";
        std::printf("| %s%s | %s | %s | %s | %s | %s | %s |\n", name.c_str(), notes.c_str(),
                    Figure(*std::min_element(f.felt.begin(), f.felt.end())).c_str(), Figure(Median(f.felt)).c_str(),
                    Figure(*std::max_element(f.felt.begin(), f.felt.end())).c_str(),
                    Figure(Median(f.unpainted)).c_str(),
                    Figure(*std::max_element(f.unpainted.begin(), f.unpainted.end())).c_str(), cursor.c_str());
    }
    std::vector<double> scanMb;
    std::vector<double> peakMb;
    for (long kb : scanKb)
        scanMb.push_back(kb / 1024.0);
    for (long kb : peakKb)
        peakMb.push_back(kb / 1024.0);
    std::printf("\nmemory: %.0f MB after the scan, %.0f MB at the peak (medians)\n", Median(scanMb), Median(peakMb));
    return 0;
}
