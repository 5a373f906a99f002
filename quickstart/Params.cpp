#include "quickstart/Params.h"

#include <cmath>

namespace ffglqs {
namespace {

// The option index of a value: truncated toward zero and taken as an unsigned
// 64-bit integer, so NaN, values below -1 and values of 2^64 and above name no option.
bool NamesOption(float value, size_t optionCount)
{
    double t = std::trunc(static_cast<double>(value));
    if (!(t >= 0.0) || t >= 18446744073709551616.0)  // NaN, negative or >= 2^64
        return false;
    return static_cast<uint64_t>(t) < optionCount;
}

}  // namespace

ParamOption::ParamOption(std::string paramName, std::vector<std::string> optionNames, int initialIndex)
    : Param(std::move(paramName), FF_TYPE_OPTION, 0.0f), options(std::move(optionNames))
{
    if (initialIndex >= 0 && static_cast<size_t>(initialIndex) < options.size())
        value = static_cast<float>(initialIndex);
}

float OptionIndex(float value) { return value >= 1.0f ? std::trunc(value) : 0.0f; }

void ParamOption::SetValue(float newValue) { value = NamesOption(newValue, options.size()) ? newValue : 0.0f; }

}  // namespace ffglqs
