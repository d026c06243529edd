#pragma once
// Redraws that wait for the event loop. While a user's command runs, the
// dialog may set one value many times (the meter follows every check); the
// models hold each value at once, but a widget is redrawn only when the
// command has returned, with the last value. Outside commands (start-up, code
// driving the models directly) redraws happen at once.
class QtDeferredRedraw {
public:
    // Draws what was put off.
    virtual void RedrawNow() = 0;

protected:
    ~QtDeferredRedraw() = default;

private:
    friend class QtRedrawQueue;
    bool m_queued = false;
};

class QtRedrawQueue {
public:
    // Open while a user's input is handed to the dialog; commands nest, and the
    // outermost one draws everything put off as it closes.
    class Command {
    public:
        Command();
        ~Command();
        Command(const Command&) = delete;
        Command& operator=(const Command&) = delete;
    };

    static bool deferring();
    // Queues a redraw once; it runs when the event loop next turns (a box the
    // command shows included) or when the command ends, whichever comes first.
    static void Defer(QtDeferredRedraw* redraw);
    // For a redraw that goes away.
    static void Forget(QtDeferredRedraw* redraw);
    static void Flush();
    // For long commands: draws everything put off and lets the windows paint,
    // holding the user's input back until the command has returned.
    static void PaintWhileBusy();
    // Whether the windows are being painted from inside a running command.
    static bool painting_while_busy();
};
