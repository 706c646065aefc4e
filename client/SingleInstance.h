// The single-instance guard.
#pragma once

/// Name of the instance marker (mutex) and of the main window's property.
constexpr const char *InstanceName = "Brelvik";
/// Message that asks the running instance's main window to come forward.
constexpr unsigned WM_ACTIVATEINSTANCE = 1024 + 100;

/// Returns in the first instance. In a second one it brings the running
/// instance's main window to the front and ends the process with exit code 0.
void CheckSingleInstance();
