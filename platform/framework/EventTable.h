/*
 * Dispatches a dialog's events through a static table whose entries each hold a kind, a control
 * id, a notification code and a member-function pointer of the dialog class. Each maker function
 * fills one entry and fixes which variant alternative it holds, so a handler of the wrong
 * signature does not compile. DispatchFromTable walks the table in order and calls the first entry
 * that matches the event.
 */
#pragma once
// The static event table of a dialog: one entry per line, member-function
// pointers so that the compiler checks every handler's signature.
#include <span>
#include <variant>

#include "platform/controls/Notifications.h"
#include "platform/framework/Resources.h"

enum class EventKind { Command, Notify, SysCommand, Paint, QueryDragIcon };

// One event of any kind. Only the fields its kind uses are filled, and a QueryDragIcon handler's
// answer comes back in icon.
struct Event {
    EventKind kind = EventKind::Command;
    int id = 0;
    UINT code = 0;
    NMHDR* header = nullptr;
    LRESULT* result = nullptr;
    UINT sysCommand = 0;
    LPARAM lParam = 0;
    HICON icon = nullptr;
};

template <class D>
struct EventEntry {
    using Plain = void (D::*)();
    using Notification = void (D::*)(NMHDR*, LRESULT*);
    using SysCommandHandler = void (D::*)(UINT, LPARAM);
    using IconQuery = HICON (D::*)();

    EventKind kind;
    int id;
    UINT code;
    std::variant<Plain, Notification, SysCommandHandler, IconQuery> handler;
};

template <class D>
constexpr EventEntry<D> OnCommandEvent(int id, UINT code, void (D::*handler)())
{
    return { EventKind::Command, id, code, handler };
}
template <class D>
constexpr EventEntry<D> OnClicked(int id, void (D::*handler)())
{
    return { EventKind::Command, id, BN_CLICKED, handler };
}
template <class D>
constexpr EventEntry<D> OnNotifyEvent(int id, UINT code, void (D::*handler)(NMHDR*, LRESULT*))
{
    return { EventKind::Notify, id, code, handler };
}
template <class D>
constexpr EventEntry<D> OnSysCommandEvent(void (D::*handler)(UINT, LPARAM))
{
    return { EventKind::SysCommand, 0, 0, handler };
}
template <class D>
constexpr EventEntry<D> OnPaintEvent(void (D::*handler)())
{
    return { EventKind::Paint, 0, 0, handler };
}
template <class D>
constexpr EventEntry<D> OnQueryDragIconEvent(HICON (D::*handler)())
{
    return { EventKind::QueryDragIcon, 0, 0, handler };
}

// Command and Notify entries must match kind, id and code. SysCommand, Paint and QueryDragIcon
// entries match on kind alone. Returns false when no entry matches.
template <class D>
bool DispatchFromTable(D& dialog, std::span<const EventEntry<D>> table, Event& event)
{
    for (const auto& entry : table) {
        if (entry.kind != event.kind)
            continue;
        if ((event.kind == EventKind::Command || event.kind == EventKind::Notify) &&
            (entry.id != event.id || entry.code != event.code))
            continue;
        if (auto* plain = std::get_if<typename EventEntry<D>::Plain>(&entry.handler))
            (dialog.**plain)();
        else if (auto* notify = std::get_if<typename EventEntry<D>::Notification>(&entry.handler))
            (dialog.**notify)(event.header, event.result);
        else if (auto* sys = std::get_if<typename EventEntry<D>::SysCommandHandler>(&entry.handler))
            (dialog.**sys)(event.sysCommand, event.lParam);
        else if (auto* icon = std::get_if<typename EventEntry<D>::IconQuery>(&entry.handler))
            event.icon = (dialog.**icon)();
        // One handler per event: a later entry for the same event is never called.
        return true;
    }
    return false;
}
