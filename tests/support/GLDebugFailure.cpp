// Linked into every test binary: an error message from the GL driver fails
// the test that is running (the test host's contexts are debug contexts with
// synchronous output, so the message arrives inside the call that caused it).
#include <gtest/gtest.h>

#include "tools/hostlib/GLDebug.h"

namespace {

void FailTest(const std::string& message) { ADD_FAILURE() << message; }

[[maybe_unused]] const bool installed = (qelhost::SetGLDebugErrorHandler(FailTest), true);

}  // namespace
