#pragma once
// The driver's debug output for the host side: every error message the
// driver sends (a call GL refused, with the driver's own explanation) is
// kept and handed to an optional handler, which the tests use to fail.
#include <string>
#include <vector>

namespace qelhost {

// Switches debug output on in the current context with a synchronous
// callback, so a message arrives inside the GL call that caused it. False
// when the context offers no debug output.
bool EnableGLDebugOutput();

// Called with the text of every error message as it arrives; null for none.
using GLDebugErrorHandler = void (*)(const std::string& message);
void SetGLDebugErrorHandler(GLDebugErrorHandler handler);

// The error messages that arrived since the last call, oldest first (the
// last 64 are kept).
std::vector<std::string> TakeGLDebugErrors();

}  // namespace qelhost
