// Starting and stopping the Qt backend. This header includes no Qt header: programs and test
// mains outside ui/qt call it.
#pragma once

namespace vantrel {

// Creates the process's QApplication on the calling (main) thread and installs the Qt backend:
// the window peers, bitmap canvases, clipboard, screen, timers and the main-thread queue pump.
// `argc` and `argv` must outlive the application (Qt keeps them). Called once.
void StartQt(int& argc, char** argv);
// Removes the backend and destroys the QApplication. Windows still open are destroyed first.
void StopQt();
bool QtStarted();

}  // namespace vantrel
