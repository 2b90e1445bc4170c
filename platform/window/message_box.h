// Message boxes: modal to their owner window, or to the whole program when there is none. On
// Win32 they are the system's own.
#pragma once

#include "platform/window/dialog_template.h"  // IDOK
#include "platform/window/wnd.h"

// Buttons (low four bits), icon (next four) and default button, combined with '|'; the values
// are the system's.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONSTOP = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;

// The answers besides IDOK.
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows `text` with `caption` until the user answers; returns the button chosen: IDOK for an
// MB_OK box, IDYES or IDNO for an MB_YESNO box. Return picks the default button. A Yes/No box
// answers IDNO to Escape and its close button on Qt; the system's (Win32) has neither. A box
// that its closing owner takes away (DismissMessageBoxes) answers IDOK, or IDNO when it asked
// Yes or No; one that cannot be shown answers its default button.
// With RX300_TEST_DISMISS_BOXES set in the environment, the box is not shown: its caption and
// text go to standard error as "caption: text" and the call returns the default button at once
// (IDOK, or for a Yes/No box IDNO unless MB_DEFBUTTON1 makes Yes the default). Tests that run
// the program as a separate process use that; nothing else sets it.
int MessageBoxA(CWnd* owner, const char* text, const char* caption, UINT type);

// Dismisses every box that `owner` has up, as if the user had pressed OK (or No): a window that
// is being closed takes its boxes with it.
void DismissMessageBoxes(CWnd& owner);
