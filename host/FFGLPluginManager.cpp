/*
 * Builds and edits the list of entries that describes a plugin's parameters to the host. The
 * adding setters go through Append, which does not look for an entry with the same number; the
 * changers go through FindParam, which stops at the first match, so a second entry with a used
 * number is counted but not reached by number. Changes worth telling the host set bits in
 * pendingEvents, and the entry point hands them out and clears them when the host asks.
 */
#include "host/FFGLPluginManager.h"

#include <algorithm>

CFFGLPluginManager::CFFGLPluginManager(bool supportTopLeftTextureOrientation)
    : topLeftSupported(supportTopLeftTextureOrientation)
{
}

CFFGLPluginManager::~CFFGLPluginManager() = default;

// The pointer can go stale when another parameter is appended, because the vector may move its
// entries.
ParamEntry* CFFGLPluginManager::FindParam(uint32_t number)
{
    for (ParamEntry& e : entries)
        if (e.number == number)
            return &e;
    return nullptr;
}

const ParamEntry* CFFGLPluginManager::FindParam(uint32_t number) const
{
    // The search itself changes nothing, so const can be dropped to share it.
    return const_cast<CFFGLPluginManager*>(this)->FindParam(number);
}

ParamEntry& CFFGLPluginManager::Append(uint32_t number, const std::string& name, uint32_t type)
{
    ParamEntry e;
    e.number = number;
    e.name = name;
    e.type = type;
    entries.push_back(std::move(e));
    // Good only until the next Append; the setters use it at once and do not keep it.
    return entries.back();
}

void CFFGLPluginManager::SetParamInfo(uint32_t number, const std::string& name, uint32_t type, float defaultValue)
{
    ParamEntry& e = Append(number, name, type);
    e.elements.assign(1, ParamElement{});
    // 1.5 is stored as 1 and -0.2 as 0; the other types keep their default as given.
    if (type == FF_TYPE_STANDARD) {
        // Standard parameters are 0..1 to the host; NaN stays as given.
        if (defaultValue > 1.0f)
            defaultValue = 1.0f;
        else if (defaultValue < 0.0f)
            defaultValue = 0.0f;
    }
    e.defaultValue = defaultValue;
}

void CFFGLPluginManager::SetOptionParamInfo(uint32_t number, const std::string& name, uint32_t elementCount,
                                            float defaultValue)
{
    ParamEntry& e = Append(number, name, FF_TYPE_OPTION);
    // The elements have empty names and the value 0 until SetParamElementInfo or SetOptionElements
    // fills them.
    e.elements.assign(elementCount, ParamElement{});
    e.defaultValue = defaultValue;
}

void CFFGLPluginManager::SetTextParamInfo(uint32_t number, const std::string& name, const std::string& defaultText)
{
    ParamEntry& e = Append(number, name, FF_TYPE_TEXT);
    e.elements.assign(1, ParamElement{});
    e.defaultText = defaultText;
}

void CFFGLPluginManager::SetFileParamInfo(uint32_t number, const std::string& name,
                                          const std::vector<std::string>& extensions, const std::string& defaultPath)
{
    ParamEntry& e = Append(number, name, FF_TYPE_FILE);
    e.elements.assign(1, ParamElement{});
    e.fileExtensions = extensions;
    e.defaultText = defaultPath;
}

void CFFGLPluginManager::SetBufferParamInfo(uint32_t number, const std::string& name, uint32_t elementCount,
                                            uint32_t usage)
{
    ParamEntry& e = Append(number, name, FF_TYPE_BUFFER);
    e.elements.assign(elementCount, ParamElement{});
    e.usage = usage;
}

void CFFGLPluginManager::SetParamElementInfo(uint32_t number, uint32_t elementIndex, const std::string& elementName,
                                             float elementValue)
{
    ParamEntry* e = FindParam(number);
    // With 3 elements, index 3 is refused; the list does not grow here.
    if (!e || elementIndex >= e->elements.size())
        return;
    e->elements[elementIndex].name = elementName;
    e->elements[elementIndex].value = elementValue;
}

void CFFGLPluginManager::SetParamDisplayName(uint32_t number, const std::string& displayName, bool notify)
{
    ParamEntry* e = FindParam(number);
    if (!e)
        return;
    // Compared before the assignment, which would make both sides equal.
    bool changed = e->displayName != displayName;
    e->displayName = displayName;
    if (notify && changed)
        e->pendingEvents |= FF_EVENT_FLAG_DISPLAY_NAME;
}

void CFFGLPluginManager::SetParamVisibility(uint32_t number, bool visible, bool notify)
{
    ParamEntry* e = FindParam(number);
    if (!e)
        return;
    bool changed = e->visible != visible;
    e->visible = visible;
    if (notify && changed)
        e->pendingEvents |= FF_EVENT_FLAG_VISIBILITY;
}

void CFFGLPluginManager::SetOptionElements(uint32_t number, const std::vector<ParamElement>& elements, bool notify)
{
    ParamEntry* e = FindParam(number);
    if (!e)
        return;
    e->elements = elements;
    // Raised without comparing the lists, so setting the same elements again notifies the host
    // again.
    if (notify)
        e->pendingEvents |= FF_EVENT_FLAG_ELEMENTS;
}

void CFFGLPluginManager::SetParamGroup(uint32_t number, const std::string& group)
{
    if (ParamEntry* e = FindParam(number))
        e->group = group;
}

void CFFGLPluginManager::SetParamRange(uint32_t number, float minimum, float maximum)
{
    // Not checked against defaultValue, which stays as it was.
    if (ParamEntry* e = FindParam(number)) {
        e->minimum = minimum;
        e->maximum = maximum;
    }
}

void CFFGLPluginManager::SetParamDefault(uint32_t number, float defaultValue)
{
    // Stored without the clamping to 0..1 that SetParamInfo applies to standard parameters.
    if (ParamEntry* e = FindParam(number))
        e->defaultValue = defaultValue;
}

void CFFGLPluginManager::RaiseParamEvent(uint32_t number, uint64_t eventFlags)
{
    // New flags join those still pending: 0x02 and then 0x08 leave 0x0A.
    if (ParamEntry* e = FindParam(number))
        e->pendingEvents |= eventFlags;
}
