#include "ScriptParser.h"
#include "platform/Application.h"

std::string ProgramFileName() { return Application.ExeName(); }
