/*
 * Defines the binary vocabulary between host and plugin: a call is a code plus a pointer-sized
 * FFMixed, and the answer is another FFMixed. The slot holds a 32-bit number, the bits of a float
 * or a pointer, and nothing in it tells which, so both sides must know that from the function
 * code. Codes that need more than one value pass the address of a record, and some of them write
 * their results back into it. The asserts at the end pin the offsets, so a moved field or a build
 * with 4-byte pointers stops at compile time.
 */
#pragma once
// FFGL 2.1 interface: function codes, result codes, types and the 64-bit
// record layouts that a host passes to plugMain.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <GL/glew.h>

// ---- result codes --------------------------------------------------------
enum : uint32_t {
    FF_SUCCESS = 0,
    // All bits set: read as a float this pattern is a NaN, so a finite float answer cannot be
    // mistaken for it.
    FF_FAIL = 0xFFFFFFFFu,
    FF_TRUE = 1,
    // Several names share 0 and 1, so a bare 0 means success, false or unsupported depending on
    // the code that was asked.
    FF_FALSE = 0,
    FF_SUPPORTED = 1,
    FF_UNSUPPORTED = 0,
    FF_INPUT_INUSE = 1,
    FF_INPUT_NOTINUSE = 0,
};

// ---- function codes ------------------------------------------------------
enum : uint32_t {
    // The host sends these raw numbers, so they must keep their values, gaps included.
    FF_GET_INFO = 0,
    FF_INITIALISE = 1,
    FF_DEINITIALISE = 2,
    FF_PROCESSFRAME = 3,
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_INSTANTIATE = 11,
    FF_DEINSTANTIATE = 12,
    FF_GET_EXTENDED_INFO = 13,
    FF_PROCESSFRAMECOPY = 14,
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_INPUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_GET_PARAMETER_USAGE = 32,
    FF_GET_PLUGIN_SHORT_NAME = 33,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_DEFAULT = 36,
    FF_SET_PARAMETER_ELEMENT_VALUE = 37,
    FF_SET_BEATINFO = 38,
    FF_SET_HOSTINFO = 39,
    FF_SET_SAMPLERATE = 40,
    FF_GET_RANGE = 41,
    FF_GET_THUMBNAIL = 42,
    FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
    FF_GET_FILE_PARAMETER_EXTENSION = 44,
    FF_GET_PARAMETER_VISIBILITY = 45,
    FF_GET_PARAMETER_EVENTS = 46,
    FF_GET_NUM_ELEMENT_SEPARATORS = 47,
    FF_GET_SEPARATORELEMENT_INDEX = 48,
    FF_ENABLE_PLUGIN_CAP = 49,
    FF_GET_PARAMETER_GROUP = 50,
    FF_GET_PARAMETER_DISPLAY_NAME = 51,
};

// ---- capabilities --------------------------------------------------------
enum : uint32_t {
    FF_CAP_SET_TIME = 5,
    FF_CAP_MINIMUM_INPUT_FRAMES = 10,
    FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
    FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

// ---- plugin and parameter types ------------------------------------------
enum : uint32_t {
    FF_EFFECT = 0,
    FF_SOURCE = 1,
    FF_MIXER = 2,
};

enum : uint32_t {
    FF_TYPE_BOOLEAN = 0,
    FF_TYPE_EVENT = 1,
    FF_TYPE_RED = 2,
    FF_TYPE_GREEN = 3,
    FF_TYPE_BLUE = 4,
    FF_TYPE_STANDARD = 10,
    FF_TYPE_OPTION = 11,
    FF_TYPE_BUFFER = 12,
    FF_TYPE_FILE = 14,
    // TEXT and FILE values travel as char pointers; the entry point passes the values of the other
    // types as float bits.
    FF_TYPE_TEXT = 100,
    FF_TYPE_HUE = 200,
    FF_TYPE_SATURATION = 201,
    FF_TYPE_BRIGHTNESS = 202,
    FF_TYPE_ALPHA = 203,
};

enum : uint32_t {
    FF_USAGE_STANDARD = 0,
    FF_USAGE_FFT = 1,
};

// Pending parameter event flags.
enum : uint64_t {
    // Single bits, so that several changes to one parameter merge by OR: visibility plus elements
    // gives 0x09.
    FF_EVENT_FLAG_VISIBILITY = 0x01,
    FF_EVENT_FLAG_DISPLAY_NAME = 0x02,
    FF_EVENT_FLAG_ELEMENTS = 0x08,
};

// ---- the mixed 64-bit value ----------------------------------------------
union FFMixed {
    uint32_t UIntValue;
    void* PointerValue;
};
static_assert(sizeof(FFMixed) == sizeof(void*), "FFMixed is pointer-sized");

typedef void* FFInstanceID;

// A number result: the low 32 bits hold the value, the upper bits are zero.
inline FFMixed FFNumber(uint32_t value)
{
    FFMixed m;
    // Clears the whole slot first: writing UIntValue alone would leave the upper four bytes
    // undefined for a host that reads all eight.
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}

inline FFMixed FFPointer(const void* p)
{
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}

inline FFMixed FFFloatBits(float value)
{
    uint32_t bits;
    static_assert(sizeof bits == sizeof value, "float is 32 bits");
    // Copies the bits without converting the value: 1.0f becomes 0x3F800000, not 1.
    std::memcpy(&bits, &value, sizeof bits);
    return FFNumber(bits);
}

// ---- records --------------------------------------------------------------
struct PluginInfoStruct {
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    // Four characters with no room for a NUL after them; read the field by length, not as a C
    // string.
    char PluginUniqueID[4];
    // Ends in a NUL only when the name is shorter than 16 characters.
    char PluginName[16];
    uint32_t PluginType;
};

struct PluginExtendedInfoStruct {
    uint32_t PluginMajorVersion;
    uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    uint32_t FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

struct FFGLViewportStruct {
    GLuint x, y, width, height;
};

struct FFGLTextureStruct {
    uint32_t Width, Height;
    uint32_t HardwareWidth, HardwareHeight;
    GLuint Handle;
};

struct ProcessOpenGLStruct {
    uint32_t numInputTextures;
    // An array of pointers to texture records, not an array of records.
    FFGLTextureStruct** inputTextures;
    GLuint HostFBO;
};

struct SetParameterStruct {
    uint32_t ParameterNumber;
    // Starts at offset 8, after four bytes of padding; holds float bits or a text pointer
    // according to the parameter's type.
    FFMixed NewParameterValue;
};

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

struct GetParameterElementNameStruct {  // also element default, file extension, separator
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
};

struct SetParameterElementValueStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
    FFMixed NewParameterValue;  // float in the first 4 bytes at offset 8
};

struct RangeStruct {
    float min;
    float max;
};

struct GetRangeStruct {
    uint32_t parameterNumber;
    RangeStruct range;
};

struct GetStringStruct {
    uint32_t parameterNumber;
    char* stringBuffer;
    uint32_t maxToWrite;
};

struct ParamEventStruct {
    uint32_t paramNumber;
    uint64_t eventFlags;
};

struct GetParamEventsStruct {
    // On entry the capacity of events; on return the number written, or the number pending when
    // events is null.
    uint32_t numEvents;
    ParamEventStruct* events;
};

struct GetThumbnailStruct {
    uint32_t width;
    uint32_t height;
    void* rgbaPixelBuffer;
};

typedef void (*FFGLLogCallback)(const char* message);

// Layouts are fixed by the interface: guard them.
static_assert(offsetof(PluginInfoStruct, PluginUniqueID) == 8, "info layout");
static_assert(offsetof(PluginInfoStruct, PluginName) == 12, "info layout");
static_assert(offsetof(PluginInfoStruct, PluginType) == 28, "info layout");
// 4 bytes of number, 4 of padding and an 8-byte slot make 16; with 4-byte pointers it would be 8.
static_assert(sizeof(SetParameterStruct) == 16, "parameter assignment layout");
static_assert(offsetof(SetParameterElementValueStruct, NewParameterValue) == 8, "element assignment layout");
// Both parts align to 4 bytes, so there is no padding: 4 + 8 = 12.
static_assert(offsetof(GetRangeStruct, range) == 4 && sizeof(GetRangeStruct) == 12, "range query layout");
static_assert(offsetof(GetStringStruct, stringBuffer) == 8 && offsetof(GetStringStruct, maxToWrite) == 16,
              "string query layout");
static_assert(sizeof(ParamEventStruct) == 16, "event record layout");
static_assert(offsetof(GetParamEventsStruct, events) == 8, "event query layout");
static_assert(offsetof(GetThumbnailStruct, rgbaPixelBuffer) == 8, "thumbnail query layout");
static_assert(offsetof(ProcessOpenGLStruct, inputTextures) == 8 && offsetof(ProcessOpenGLStruct, HostFBO) == 16,
              "frame layout");
