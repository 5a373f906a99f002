/*
 * Keeps an ordered list of parameter records together with the input counts and
 * texture-orientation flags of one plugin object. CFFGLPlugin derives from it, so the prototype
 * and each instance own separate lists, and a change in one is not seen in another. The entry
 * point reads the list directly, and also writes element values and clears pending events in it.
 */
#pragma once
// The parameter registry: what the host sees of every parameter of an instance.
#include <cstdint>
#include <string>
#include <vector>

#include "host/FFGL.h"

// One choice of an option or one slot of a buffer; the setters for the other kinds create a single
// unnamed element.
struct ParamElement {
    std::string name;
    float value = 0.0f;
};

struct ParamEntry {
    // Entries are found by this value and not by position, so the two may differ.
    uint32_t number = 0;
    std::string name;
    // Empty until SetParamDisplayName sets it; it does not fall back to name.
    std::string displayName;
    uint32_t type = FF_TYPE_STANDARD;
    std::vector<ParamElement> elements;
    std::vector<int32_t> elementSeparators;
    uint32_t usage = FF_USAGE_STANDARD;
    bool visible = true;
    // What FF_GET_RANGE answers; no setter here clamps a value to it.
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    // For text and file parameters the host is given this instead of defaultValue.
    std::string defaultText;
    std::vector<std::string> fileExtensions;
    // FF_EVENT_FLAG bits that the host has not fetched yet; 0 means nothing to report.
    uint64_t pendingEvents = 0;
    std::string group;
};

class CFFGLPluginManager {
public:
    explicit CFFGLPluginManager(bool supportTopLeftTextureOrientation = false);
    virtual ~CFFGLPluginManager();

    // Queries.
    size_t GetNumParams() const { return entries.size(); }
    // Refers to the live list: adding a parameter can invalidate iterators and element pointers
    // taken from it.
    const std::vector<ParamEntry>& GetParams() const { return entries; }
    // First entry in insertion order with that number, or null.
    ParamEntry* FindParam(uint32_t number);
    const ParamEntry* FindParam(uint32_t number) const;

    int32_t GetMinInputs() const { return minInputs; }
    int32_t GetMaxInputs() const { return maxInputs; }
    bool IsTimeSupported() const { return timeSupported; }
    bool IsTopLeftTextureOrientationSupported() const { return topLeftSupported; }
    int32_t TopLeftTextureOrientationEnabled() const { return topLeftEnabled; }
    void EnableTopLeftTextureOrientation() { topLeftEnabled = 1; }

    // Adding setters: each appends a new entry.
    void SetParamInfo(uint32_t number, const std::string& name, uint32_t type, float defaultValue);
    void SetOptionParamInfo(uint32_t number, const std::string& name, uint32_t elementCount, float defaultValue);
    void SetTextParamInfo(uint32_t number, const std::string& name, const std::string& defaultText);
    void SetFileParamInfo(uint32_t number, const std::string& name, const std::vector<std::string>& extensions,
                          const std::string& defaultPath);
    void SetBufferParamInfo(uint32_t number, const std::string& name, uint32_t elementCount, uint32_t usage);

    // Changers of existing entries; unknown numbers change nothing.
    void SetParamElementInfo(uint32_t number, uint32_t elementIndex, const std::string& elementName,
                             float elementValue);
    void SetParamDisplayName(uint32_t number, const std::string& displayName, bool notify);
    void SetParamVisibility(uint32_t number, bool visible, bool notify);
    void SetOptionElements(uint32_t number, const std::vector<ParamElement>& elements, bool notify);
    void SetParamGroup(uint32_t number, const std::string& group);
    void SetParamRange(uint32_t number, float minimum, float maximum);
    void SetParamDefault(uint32_t number, float defaultValue);
    void RaiseParamEvent(uint32_t number, uint64_t eventFlags);

    // Stored unchecked; the entry point reports a negative count as 0.
    void SetMinInputs(int32_t count) { minInputs = count; }
    void SetMaxInputs(int32_t count) { maxInputs = count; }

private:
    ParamEntry& Append(uint32_t number, const std::string& name, uint32_t type);

    std::vector<ParamEntry> entries;
    int32_t minInputs = 0;
    int32_t maxInputs = 0;
    bool timeSupported = true;
    bool topLeftSupported;
    // Set when the host sends FF_ENABLE_PLUGIN_CAP; no method here sets it back to 0.
    int32_t topLeftEnabled = 0;
};
