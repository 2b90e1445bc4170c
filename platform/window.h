// The window layer of this build, picked by system: Win32 dialogs on Windows, Qt 6 Widgets
// elsewhere. Both give the same MFC-shaped classes (CWinApp, CDialog, the controls, message
// boxes, calls onto the UI thread), so the window's code is the same for both. This is the one
// place that picks a platform layer in the code; CMake picks the rest by folder (MIDI backends
// under platform/midi/, kernel services under platform/kernel/).
#pragma once

#if defined(_WIN32)
#include "platform/window/win32/dialog.h"
#include "platform/window/win32/message_box.h"
#include "platform/window/win32/ui_calls.h"
#include "platform/window/win32/win_app.h"
#else
#include "platform/window/qt/dialog.h"
#include "platform/window/qt/message_box.h"
#include "platform/window/qt/ui_calls.h"
#include "platform/window/qt/win_app.h"
#endif
