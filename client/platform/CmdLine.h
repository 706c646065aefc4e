// Splitting of a program's command line into its values.
#pragma once

#include <string>
#include <vector>

/// Splits a whole command line (program name first) into its values:
/// values are separated by runs of characters 1..32; a double quote opens a
/// stretch that runs to the next double quote (or the end) in which blanks
/// belong to the value, the quotes themselves never do; a pair of double
/// quotes where a value would begin is skipped, so an empty value cannot be
/// passed; splitting stops at the first value that comes out empty.
std::vector<std::string> SplitCommandLine(const std::string &CmdLine);
