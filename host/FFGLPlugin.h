#pragma once
// The host-facing instance: per-instance host state and the operations that
// plugMain routes the function codes to.
#include <cstdint>
#include <string>

#include "host/FFGL.h"
#include "host/FFGLPluginManager.h"

typedef uint32_t FFResult;

class CFFGLPlugin : public CFFGLPluginManager {
public:
    explicit CFFGLPlugin(bool supportTopLeftTextureOrientation = false);
    ~CFFGLPlugin() override;

    virtual FFResult InitGL(const FFGLViewportStruct* viewport);
    virtual FFResult DeInitGL();
    // Display text of a parameter's value (a pointer), or the number FF_FAIL.
    virtual FFMixed GetParameterDisplay(uint32_t index);
    virtual FFResult SetFloatParameter(uint32_t index, float value);
    virtual FFResult SetTextParameter(uint32_t index, const char* value);
    virtual float GetFloatParameter(uint32_t index);
    // Pointer to a text value, or the number FF_FAIL.
    virtual FFMixed GetTextParameter(uint32_t index);
    virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* frame);
    virtual FFResult SetTime(double seconds);
    virtual void SetBeatInfo(float bpm, float barPhase);
    virtual void SetHostInfo(const char* name, const char* version);
    virtual void SetSampleRate(uint32_t rate);
    virtual void PrepareParameterEvents();
    virtual FFResult GetInputStatus(uint32_t inputIndex);
    virtual const char* GetShortName();
    virtual FFResult Connect();
    virtual FFResult Disconnect();
    virtual FFResult Resize(const FFGLViewportStruct* viewport);

    bool IsConnected() const { return connected; }
    void SetConnected(bool value) { connected = value; }

    const FFGLViewportStruct& GetViewport() const { return currentViewport; }
    bool HasViewport() const { return viewportSet; }
    float GetBpm() const { return bpm; }
    float GetBarPhase() const { return barPhase; }
    double GetHostTime() const { return hostTime; }
    const std::string& GetHostName() const { return hostName; }
    const std::string& GetHostVersion() const { return hostVersion; }
    uint32_t GetSampleRate() const { return sampleRate; }

protected:
    void StoreViewport(const FFGLViewportStruct& viewport);
    void StoreSampleRate(uint32_t rate) { sampleRate = rate; }

private:
    bool connected = false;
    FFGLViewportStruct currentViewport{0, 0, 0, 0};
    bool viewportSet = false;
    float bpm = 120.0f;
    float barPhase = 0.0f;
    std::string hostName;
    std::string hostVersion;
    double hostTime = 0.0;
    uint32_t sampleRate = 0;
};

// Formats a value with "%f" into the process-wide 17-byte display buffer and
// returns it: at most 16 characters, the seventeenth byte always zero.
const char* FormatParameterDisplay(float value);
