// The single-instance guard. Windows only.
#pragma once

#include <windows.h>

/// Name of the instance marker (mutex) and of the main window's property.
constexpr const char *InstanceName = "Brelvik";
/// Message that asks the running instance's main window to come forward.
constexpr unsigned WM_ACTIVATEINSTANCE = 1024 + 100;

/// Returns in the first instance. In a second one it brings the running
/// instance's main window to the front and ends the process with exit code 0.
void CheckSingleInstance();

/// The running instance's main window: the first top-level window, in Z
/// order, whose property InstanceName holds its own handle; null when none.
HWND FindInstanceWindow();
