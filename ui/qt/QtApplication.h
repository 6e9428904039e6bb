// Starting and stopping the Qt backend, and the image files of the window layer. This header
// includes no Qt header: programs and test mains outside ui/qt call it.
#pragma once

#include <string>

#include "ui/Graphics.h"

namespace vantrel {

class TWinControl;

// Creates the process's QApplication on the calling (main) thread and installs the Qt backend:
// the window peers, bitmap canvases, clipboard, screen, timers and the main-thread queue pump.
// `argc` and `argv` must outlive the application (Qt keeps them). Called once.
void StartQt(int& argc, char** argv);
// Removes the backend and destroys the QApplication after the windows waiting to be deleted.
void StopQt();
bool QtStarted();
// The Qt platform in use ("offscreen", "xcb", ...).
std::string QtPlatformName();

// Writes the bitmap as a PNG file; false when it cannot be written.
bool SaveBitmapPng(const TBitmap& bitmap, const std::string& path);
// Reads a PNG (or another image file Qt reads) into the bitmap; false when it cannot be read.
bool LoadBitmapPng(TBitmap& bitmap, const std::string& path);
// The window a top-level window stays in front of (its transient parent), or nullptr.
TWinControl* QtTransientParent(TWinControl& control);
// The primary screen as the window system shows it now (a screenshot); false when the platform
// cannot grab it.
bool GrabScreen(TBitmap& bitmap);

}  // namespace vantrel
