#pragma once
// A diagnostics probe whose clock the test sets and whose timer queries are
// bookkeeping: a timestamp takes the probe's GPU time, results become
// available when the test says so, and every call is counted.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fx/diagnostics/Probe.h"

namespace testdiag {

class ScriptedProbe : public fx::DiagnosticsProbe {
public:
    ScriptedProbe() { fx::SetProbe(this); }
    ~ScriptedProbe() override { fx::SetProbe(nullptr); }
    ScriptedProbe(const ScriptedProbe&) = delete;
    ScriptedProbe& operator=(const ScriptedProbe&) = delete;

    double Now() override
    {
        ++clockReads;
        calls.push_back("clock");
        return now;
    }
    int64_t WallSeconds() override { return wallSeconds; }
    void* CurrentContext() override { return context; }

    void GenQueries(int count, unsigned int* names) override
    {
        for (int i = 0; i < count; ++i)
            names[i] = nextName++;
        calls.push_back("gen " + std::to_string(count));
    }
    void DeleteQueries(int count, const unsigned int* names) override
    {
        for (int i = 0; i < count; ++i)
            deleted.push_back(names[i]);
    }
    void Timestamp(unsigned int query) override
    {
        results[query] = gpuNanoseconds;
        ready.erase(query);
        stamped.push_back(query);
        calls.push_back("stamp " + std::to_string(query));
    }
    bool ResultAvailable(unsigned int query) override { return ready.count(query) != 0; }
    uint64_t Result(unsigned int query) override
    {
        if (!ready.count(query))
            ++waits;  // a real GL would block here
        return results[query];
    }
    void BeginElapsed(unsigned int query) override
    {
        active = query;
        calls.push_back("begin " + std::to_string(query));
    }
    void EndElapsed() override
    {
        active = 0;
        calls.push_back("end");
    }
    unsigned int ActiveElapsed() override { return active; }
    void Finish() override { calls.push_back("finish"); }

    // Every query issued so far has its result.
    void CompleteAll()
    {
        for (const auto& r : results)
            ready.insert(r.first);
    }
    // Calls touching GL (query or finish), as opposed to clock reads.
    int GLCalls() const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c != "clock";
        return n;
    }

    double now = 100.0;
    int64_t wallSeconds = 1700000000;  // 2023-11-14 22:13:20 UTC
    uint64_t gpuNanoseconds = 0;
    unsigned int nextName = 1;
    void* context = nullptr;  // the current context's handle, as the test sets it
    unsigned int active = 0;  // the running elapsed-time query (a test may start the host's)
    std::map<unsigned int, uint64_t> results;
    std::set<unsigned int> ready;
    std::vector<unsigned int> stamped;
    std::vector<unsigned int> deleted;
    std::vector<std::string> calls;
    int clockReads = 0;
    int waits = 0;
};

}  // namespace testdiag
