#pragma once
// What the diagnostics read from outside: the monotonic clock, the calendar
// time of a log line, the current GL context and the GL timer queries. One process-wide probe serves
// the performance log and the pass timing; tests put a scripted one in its
// place, so checks that come seconds apart need no sleeping.
#include <cstdint>

namespace fx {

class DiagnosticsProbe {
public:
    virtual ~DiagnosticsProbe() = default;

    // Monotonic clock in seconds.
    virtual double Now();
    // Real-time clock in whole seconds since the epoch (for the log's date).
    virtual int64_t WallSeconds();

    // The current GL context's identity (null when none is current).
    virtual void* CurrentContext();
    // GL timer queries, with the context current.
    virtual void GenQueries(int count, unsigned int* names);
    virtual void DeleteQueries(int count, const unsigned int* names);
    virtual void Timestamp(unsigned int query);  // GL_TIMESTAMP into the query
    virtual bool ResultAvailable(unsigned int query);
    virtual uint64_t Result(unsigned int query);  // waits for it
    virtual void BeginElapsed(unsigned int query);
    virtual void EndElapsed();
    // The GL_TIME_ELAPSED query running in the context (whoever began it); 0 for none.
    virtual unsigned int ActiveElapsed();
    // Waits until the GL work issued so far is done.
    virtual void Finish();
};

// The probe in use; the GL and system one unless a test set another.
DiagnosticsProbe& Probe();
// Puts `probe` in place (null restores the GL and system one); the caller
// keeps it alive while it is in place.
void SetProbe(DiagnosticsProbe* probe);

}  // namespace fx
