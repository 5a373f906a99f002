#include "fx/diagnostics/Probe.h"

#include <GL/glew.h>

#include "platform/Platform.h"

namespace fx {

double DiagnosticsProbe::Now() { return static_cast<double>(platform::MonotonicNanoseconds()) * 1e-9; }

int64_t DiagnosticsProbe::WallSeconds()
{
    // Floor division: whole seconds also before the epoch.
    const int64_t ns = platform::WallClockNanoseconds();
    return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

void* DiagnosticsProbe::CurrentContext() { return platform::CurrentGLContext(); }

void DiagnosticsProbe::GenQueries(int count, unsigned int* names) { glGenQueries(count, names); }

void DiagnosticsProbe::DeleteQueries(int count, const unsigned int* names) { glDeleteQueries(count, names); }

void DiagnosticsProbe::Timestamp(unsigned int query) { glQueryCounter(query, GL_TIMESTAMP); }

bool DiagnosticsProbe::ResultAvailable(unsigned int query)
{
    GLint available = 0;
    glGetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
    return available != 0;
}

uint64_t DiagnosticsProbe::Result(unsigned int query)
{
    GLuint64 value = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &value);
    return value;
}

void DiagnosticsProbe::BeginElapsed(unsigned int query) { glBeginQuery(GL_TIME_ELAPSED, query); }

void DiagnosticsProbe::EndElapsed() { glEndQuery(GL_TIME_ELAPSED); }

unsigned int DiagnosticsProbe::ActiveElapsed()
{
    GLint query = 0;
    glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &query);
    return static_cast<unsigned int>(query);
}

void DiagnosticsProbe::Finish() { glFinish(); }

namespace {
DiagnosticsProbe* current = nullptr;  // null: the GL and system probe
}  // namespace

DiagnosticsProbe& Probe()
{
    // Made on first use and never destroyed: a host may run frames from its
    // exit handlers, after the library's static objects are gone.
    static DiagnosticsProbe* const systemProbe = new DiagnosticsProbe;
    return current ? *current : *systemProbe;
}

void SetProbe(DiagnosticsProbe* probe) { current = probe; }

}  // namespace fx
