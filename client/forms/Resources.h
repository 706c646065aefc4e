// Resource identifiers shared by Brelvik.rc and the code that loads them.
#pragma once

#define IDI_MAINICON 1
#define IDB_SIDEPICTURE 100
