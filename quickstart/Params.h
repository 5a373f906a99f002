#pragma once
// Parameter objects: the live values of an instance's parameters. A
// parameter's name is also its GLSL uniform name.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/FFGL.h"

namespace ffglqs {

class Param {
public:
    virtual void SetValue(float newValue) { value = newValue; }
    virtual float GetValue() const { return value; }

    const std::string& GetName() const { return name; }
    uint32_t GetType() const { return type; }

protected:
    Param(std::string paramName, uint32_t paramType, float initialValue)
        : value(initialValue), name(std::move(paramName)), type(paramType)
    {
    }
    // Objects are owned through shared_ptr made as their exact kind, never
    // deleted through this base.
    ~Param() = default;

    float value;
    std::string name;
    uint32_t type;
};

struct Range {
    float min;
    float max;
};

class ParamRange final : public Param {
public:
    ParamRange(std::string paramName, float initialValue, Range valueRange)
        : Param(std::move(paramName), FF_TYPE_STANDARD, initialValue), range(valueRange)
    {
    }
    static std::shared_ptr<ParamRange> Create(std::string name, float initialValue, Range range)
    {
        return std::make_shared<ParamRange>(std::move(name), initialValue, range);
    }
    float GetMin() const { return range.min; }
    float GetMax() const { return range.max; }

private:
    Range range;
};

class ParamOption final : public Param {
public:
    ParamOption(std::string paramName, std::vector<std::string> optionNames, int initialIndex);
    static std::shared_ptr<ParamOption> Create(std::string name, std::vector<std::string> options,
                                               int initialIndex)
    {
        return std::make_shared<ParamOption>(std::move(name), std::move(options), initialIndex);
    }
    // Keeps the value exactly as given when its truncated index names an
    // option; anything else (NaN, below -1, too large) selects 0.
    void SetValue(float newValue) override;
    const std::vector<std::string>& GetOptions() const { return options; }

private:
    std::vector<std::string> options;
};

// The option an option parameter's value selects: the value truncated toward
// zero, so 1.7 is option 1 and -0.5 option 0 (values naming no option are
// stored as 0). This one rule decides what the host shows, what the frame
// runs and what the shaders get; NaN and values below 1 give 0.
float OptionIndex(float value);

class ParamBool final : public Param {
public:
    ParamBool(std::string paramName, bool initial) : Param(std::move(paramName), FF_TYPE_BOOLEAN, initial ? 1.0f : 0.0f) {}
};

class ParamEvent : public Param {
public:
    explicit ParamEvent(std::string paramName) : Param(std::move(paramName), FF_TYPE_EVENT, 0.0f) {}
};

class ParamTrigger final : public ParamEvent {
public:
    using ParamEvent::ParamEvent;
};

class ParamText : public Param {
public:
    ParamText(std::string paramName, std::string initial = std::string())
        : Param(std::move(paramName), FF_TYPE_TEXT, 0.0f), text(std::move(initial))
    {
    }
    const std::string& GetText() const { return text; }
    void SetText(const char* newText) { text = newText ? newText : ""; }

protected:
    ParamText(std::string paramName, uint32_t paramType, std::string initial)
        : Param(std::move(paramName), paramType, 0.0f), text(std::move(initial))
    {
    }

private:
    std::string text;
};

class ParamFile final : public ParamText {
public:
    ParamFile(std::string paramName, std::vector<std::string> fileExtensions,
              std::string initialPath = std::string())
        : ParamText(std::move(paramName), FF_TYPE_FILE, std::move(initialPath)), extensions(std::move(fileExtensions))
    {
    }
    const std::vector<std::string>& GetExtensions() const { return extensions; }

private:
    std::vector<std::string> extensions;
};

class ParamFFT final : public Param {
public:
    explicit ParamFFT(std::string paramName, uint32_t binCount = 2048)
        : Param(std::move(paramName), FF_TYPE_BUFFER, 0.0f), bins(binCount)
    {
    }
    uint32_t GetBins() const { return bins; }

private:
    uint32_t bins;
};

}  // namespace ffglqs
