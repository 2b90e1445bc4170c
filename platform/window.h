// The window layer: MFC-shaped classes (CWinApp, CDialog, the controls, message boxes, calls
// onto the UI thread), so that the window's code is the same on every system. CMake picks the
// toolkit under them by folder: Win32 dialogs on Windows (platform/window/win32/), Qt 6 Widgets
// elsewhere (platform/window/qt/), as it picks the MIDI backends and the kernel services.
#pragma once

#include "platform/window/dialog.h"
#include "platform/window/message_box.h"
#include "platform/window/ui_calls.h"
#include "platform/window/win_app.h"
