#pragma once
// Builds the widget and the binding for one template control.
#include <memory>

#include "platform/framework/Resources.h"
#include "platform/qt/QtControlBinding.h"

// The widget is a child of the host's control parent, placed as the template
// says; the binding is not started yet.
std::unique_ptr<QtControlBinding> MakeBinding(QtControlHost& host, ControlModel& model, const ControlTemplate& t);
