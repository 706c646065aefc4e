// Reads a report-style list view of another process: the list-view messages
// carry pointers, so the item buffer is placed in that process's memory.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace windriver {

/// The rows of a list view, each with the texts of its first Columns columns.
std::vector<std::vector<std::string>> ListViewRows(HWND List, int Columns = 2);

} // namespace windriver
