// The failure text catcher: what a step raises, as the user would read it.
// Portable.
#pragma once

#include <string>

#include "platform/SysUtils.h"

namespace failuretext {

/// The message of the Exception that Step raises; empty when it raises none.
/// Any other exception passes through.
template <class F> std::string FailureOf(F &&Step) {
  try {
    Step();
  } catch (const Exception &E) {
    return E.Message();
  }
  return std::string();
}

} // namespace failuretext
