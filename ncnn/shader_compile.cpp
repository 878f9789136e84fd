// compile_spirv_module: prepares the shader text (extension lines and
// macros after #version) and hands it to the SPIR-V compiler.

#include "device_facts.h"
#include "gpu.h"
#include "option.h"
#include "spirv_compiler.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace ncnn {

namespace {

// Collects #define lines in insertion order. Its text is spliced into the shader between the
// extension lines and the body.
class Defines
{
public:
    // A name may carry a parameter list, such as "buffer_ld1(buf,i)", which makes the line a
    // function-like macro.
    void add(const char* name, const std::string& value)
    {
        text += "#define ";
        text += name;
        text += ' ';
        text += value;
        text += '\n';
    }
    void add(const std::string& name, const std::string& value)
    {
        add(name.c_str(), value);
    }
    // names and values are parallel arrays, and each must have at least count entries.
    void add_all(const char* const* names, const char* const* values, int count)
    {
        for (int i = 0; i < count; i++)
            add(names[i], values[i]);
    }
    // Defines the name as 1, so shaders can test it with either #if or #ifdef.
    void flag(const char* name)
    {
        add(name, "1");
    }
    void device(const char* field, const char* format, ...) __attribute__((format(printf, 3, 4)));

    std::string text;
};

// Formats the value into a 256-byte buffer, truncating longer output, and prefixes the field with
// ncnn_. For example, field "vendorID" with value 42 gives "#define ncnn_vendorID 42u".
void Defines::device(const char* field, const char* format, ...)
{
    char value[256];
    va_list args;
    va_start(args, format);
    vsnprintf(value, sizeof(value), format, args);
    va_end(args);
    add(std::string("ncnn_") + field, value);
}

// 64-bit values carry ull when the device has int64, else they are clamped
void device_u64(Defines& d, const char* field, uint64_t v, bool int64)
{
    // Without int64, a limit of 0x100000000 becomes 4294967295u, because the shader could not hold
    // the larger literal.
    if (int64)
        d.device(field, "%llullu", (unsigned long long)v);
    else
        d.device(field, "%uu", (unsigned int)(v > 0xffffffffull ? 0xffffffffull : v));
}

// Turns device facts into ncnn_-prefixed macros: extension spec versions, feature booleans as 0 or
// 1, core properties, the limits, sparse properties, subgroup operation bits and the conformance
// version.
void add_device_macros(Defines& d, const GpuInfo& info)
{
    const VkPhysicalDeviceProperties& props = info.physicalDeviceProperties();
    const VkPhysicalDeviceLimits& limits = props.limits;
    const bool int64 = info.support_int64();

    const std::vector<VkExtensionProperties>& exts = info.deviceExtensionProperties();
    // Each extension name becomes a macro name whose value is its spec version.
    for (size_t i = 0; i < exts.size(); i++)
        d.device(exts[i].extensionName, "%u", exts[i].specVersion);

    const VkPhysicalDeviceFeatures& f10 = info.physicalDeviceFeatures();
    const VkPhysicalDeviceVulkan11Features& f11 = info.physicalDeviceVulkan11Features();
    const VkPhysicalDeviceVulkan12Features& f12 = info.physicalDeviceVulkan12Features();
// Each NCNN_FEATURES_* list expands the local macro once per feature name. The macros are #undef'd
// afterwards so the same names can be reused.
#define NCNN_FEATURE_10(name) d.device(#name, "%d", f10.name ? 1 : 0);
#define NCNN_FEATURE_11(name) d.device(#name, "%d", f11.name ? 1 : 0);
#define NCNN_FEATURE_12(name) d.device(#name, "%d", f12.name ? 1 : 0);
    NCNN_FEATURES_10(NCNN_FEATURE_10)
    NCNN_FEATURES_11(NCNN_FEATURE_11)
    NCNN_FEATURES_12(NCNN_FEATURE_12)
#undef NCNN_FEATURE_10
#undef NCNN_FEATURE_11
#undef NCNN_FEATURE_12

    d.device("apiVersion", "%uu", props.apiVersion);
    d.device("driverVersion", "%uu", props.driverVersion);
    d.device("vendorID", "%uu", props.vendorID);
    d.device("deviceID", "%uu", props.deviceID);
    d.device("deviceType", "%d", (int)props.deviceType);

// Each limit kind gets its own format. Unsigned values take a u suffix, signed values are plain,
// 64-bit values go through device_u64 and floats use %e. Two- and three-element arrays split into
// _0, _1 and _2 macros.
#define NCNN_LIMIT_U32(name) d.device(#name, "%uu", (unsigned int)limits.name);
#define NCNN_LIMIT_I32(name) d.device(#name, "%d", (int)limits.name);
#define NCNN_LIMIT_U64(name) device_u64(d, #name, (uint64_t)limits.name, int64);
#define NCNN_LIMIT_F32(name) d.device(#name, "%e", (double)limits.name);
#define NCNN_LIMIT_U32_2(name)                                   \
    d.device(#name "_0", "%uu", (unsigned int)limits.name[0]); \
    d.device(#name "_1", "%uu", (unsigned int)limits.name[1]);
#define NCNN_LIMIT_U32_3(name)                                   \
    NCNN_LIMIT_U32_2(name)                                       \
    d.device(#name "_2", "%uu", (unsigned int)limits.name[2]);
#define NCNN_LIMIT_F32_2(name)                                 \
    d.device(#name "_0", "%e", (double)limits.name[0]);       \
    d.device(#name "_1", "%e", (double)limits.name[1]);
    NCNN_LIMITS_U32(NCNN_LIMIT_U32)
    NCNN_LIMITS_I32(NCNN_LIMIT_I32)
    NCNN_LIMITS_U64(NCNN_LIMIT_U64)
    NCNN_LIMITS_F32(NCNN_LIMIT_F32)
    NCNN_LIMITS_U32_2(NCNN_LIMIT_U32_2)
    NCNN_LIMITS_U32_3(NCNN_LIMIT_U32_3)
    NCNN_LIMITS_F32_2(NCNN_LIMIT_F32_2)
#undef NCNN_LIMIT_U32
#undef NCNN_LIMIT_I32
#undef NCNN_LIMIT_U64
#undef NCNN_LIMIT_F32
#undef NCNN_LIMIT_U32_2
#undef NCNN_LIMIT_U32_3
#undef NCNN_LIMIT_F32_2

    const VkPhysicalDeviceSparseProperties& sparse = props.sparseProperties;
#define NCNN_SPARSE(name) d.device(#name, "%d", sparse.name ? 1 : 0);
    NCNN_SPARSE_PROPERTIES(NCNN_SPARSE)
#undef NCNN_SPARSE

    static const struct
    {
        const char* name;
        uint32_t bit;
    } subgroup_features[] = {
        {"subgroup_basic", 0x001},
        {"subgroup_vote", 0x002},
        {"subgroup_arithmetic", 0x004},
        {"subgroup_ballot", 0x008},
        {"subgroup_shuffle", 0x010},
        {"subgroup_shuffle_relative", 0x020},
        {"subgroup_clustered", 0x040},
        {"subgroup_quad", 0x080},
        {"subgroup_partitioned", 0x100},
        {"subgroup_rotate", 0x200},
        {"subgroup_rotate_relative", 0x400},
    };
    // A feature macro is 1 when its bit is set in the mask from support_subgroup_ops(), else 0.
    for (size_t i = 0; i < sizeof(subgroup_features) / sizeof(subgroup_features[0]); i++)
        d.device(subgroup_features[i].name, "%d", (info.support_subgroup_ops() & subgroup_features[i].bit) ? 1 : 0);

    // The result is read as four entries: major, minor, subminor and patch.
    const uint32_t* conformance = info.conformance_version();
    d.device("conformanceVersion_major", "%u", conformance[0]);
    d.device("conformanceVersion_minor", "%u", conformance[1]);
    d.device("conformanceVersion_subminor", "%u", conformance[2]);
    d.device("conformanceVersion_patch", "%u", conformance[3]);
}

void add_fp_macros(Defines& d, const Option& opt)
{
    const bool storage = opt.use_fp16_storage;
    // Packed applies only without fp16 storage, so storage wins when both options are set.
    const bool packed = !storage && opt.use_fp16_packed;
    const bool arith = opt.use_fp16_arithmetic;

    static const char* const sfp_names[] = {"sfp", "sfpvec2", "sfpvec4", "sfpmat4"};
    static const char* const sfp_fp16[] = {"float16_t", "f16vec2", "f16vec4", "mat4"};
    static const char* const sfp_fp16_arith[] = {"float16_t", "f16vec2", "f16vec4", "f16mat4"};
    static const char* const sfp_packed[] = {"uint", "uint", "uvec2", "mat4"};
    static const char* const fp32[] = {"float", "vec2", "vec4", "mat4"};
    // For example, storage with arithmetic makes sfpmat4 f16mat4, while storage alone gives mat4.
    // Packed maps sfp to uint and sfpvec4 to uvec2, since two halves share each uint.
    if (storage)
        d.add_all(sfp_names, arith ? sfp_fp16_arith : sfp_fp16, 4);
    else if (packed)
        d.add_all(sfp_names, sfp_packed, 4);
    else
        d.add_all(sfp_names, fp32, 4);

    static const char* const afp_names[] = {"afp", "afpvec2", "afpvec4", "afpmat4"};
    // The afp types follow the arithmetic option alone: they become fp16 types whenever
    // use_fp16_arithmetic is set, even without fp16 storage.
    d.add_all(afp_names, arith ? sfp_fp16_arith : fp32, 4);

    static const char* const lfp_names[] = {"lfp", "lfpvec4"};
    static const char* const lfp_fp16[] = {"float16_t", "f16vec4"};
    static const char* const lfp_packed[] = {"float", "uvec2"};
    static const char* const lfp_fp32[] = {"float", "vec4"};
    // lfp becomes fp16 only when storage, arithmetic and uniform are all on. In packed mode
    // lfpvec4 stays a uvec2 of halves.
    if (storage && arith && opt.use_fp16_uniform)
        d.add_all(lfp_names, lfp_fp16, 2);
    else if (packed)
        d.add_all(lfp_names, lfp_packed, 2);
    else
        d.add_all(lfp_names, lfp_fp32, 2);

    if (packed)
    {
        // two halves per uint
        d.add("buffer_ld1(buf,i)", "afp(unpackHalf2x16(buf[(i)/2])[(i)%2])");
        // A store changes only its own 16 bits; i=5 gives shift 16. The loop rebuilds the word
        // from the last value seen and retries atomicCompSwap until no other invocation has
        // changed it, so a concurrent store to the other half is not lost.
        d.add("buffer_st1(buf,i,v)",
              "{uint _i=uint(i);uint _s=(_i%2u)*16u;uint _h=packHalf2x16(vec2(float(v),0.0))&0xffffu;uint _o=buf[_i/2u];"
              "for(;;){uint _n=(_o&~(0xffffu<<_s))|(_h<<_s);uint _p=atomicCompSwap(buf[_i/2u],_o,_n);if(_p==_o)break;_o=_p;}}");
        d.add("buffer_cp1(buf,i,sbuf,si)", "{buffer_st1(buf,i,buffer_ld1(sbuf,si));}");
        d.add("buffer_ld2(buf,i)", "afpvec2(unpackHalf2x16(buf[i]))");
        d.add("buffer_st2(buf,i,v)", "{buf[i]=packHalf2x16(vec2(v));}");
        // Whole words copy unchanged because source and destination share the same packed layout.
        d.add("buffer_cp2(buf,i,sbuf,si)", "{buf[i]=sbuf[si];}");
        d.add("buffer_ld4(buf,i)", "afpvec4(vec4(unpackHalf2x16(buf[i].x),unpackHalf2x16(buf[i].y)))");
        d.add("buffer_st4(buf,i,v)", "{buf[i]=uvec2(packHalf2x16(vec4(v).rg),packHalf2x16(vec4(v).ba));}");
        d.add("buffer_cp4(buf,i,sbuf,si)", "{buf[i]=sbuf[si];}");
        d.add("buffer_cp1to4(buf,i,sbuf,si4)",
              "{buf[i]=uvec2(packHalf2x16(vec2(buffer_ld1(sbuf,si4.r),buffer_ld1(sbuf,si4.g))),packHalf2x16(vec2(buffer_ld1(sbuf,si4.b),buffer_ld1(sbuf,si4.a))));}");
        // The scatter goes through buffer_st1, so each single-half write keeps the atomic merge.
        d.add("buffer_cp4to1(buf,i4,sbuf,si)",
              "{vec4 _v=vec4(buffer_ld4(sbuf,si));buffer_st1(buf,i4.r,_v.r);buffer_st1(buf,i4.g,_v.g);buffer_st1(buf,i4.b,_v.b);buffer_st1(buf,i4.a,_v.a);}");
        d.add("buffer_sm1(buf,i)", "buf[i]");
        d.add("buffer_sm4(buf,i)", "vec4(unpackHalf2x16(buf[i].x),unpackHalf2x16(buf[i].y))");
        d.add("lfp2afp(v)", "afp(v)");
        d.add("afp2lfp(v)", "float(v)");
        d.add("lfp2afpvec4(v)", "afpvec4(vec4(unpackHalf2x16(v.x),unpackHalf2x16(v.y)))");
        d.add("afp2lfpvec4(v)", "uvec2(packHalf2x16(vec4(v).rg),packHalf2x16(vec4(v).ba))");
    }
    else
    {
        d.add("buffer_ld1(buf,i)", "afp(buf[i])");
        d.add("buffer_st1(buf,i,v)", "{buf[i]=sfp(v);}");
        d.add("buffer_cp1(buf,i,sbuf,si)", "{buf[i]=sbuf[si];}");
        d.add("buffer_ld2(buf,i)", "afpvec2(buf[i])");
        d.add("buffer_st2(buf,i,v)", "{buf[i]=sfpvec2(v);}");
        d.add("buffer_cp2(buf,i,sbuf,si)", "{buf[i]=sbuf[si];}");
        d.add("buffer_ld4(buf,i)", "afpvec4(buf[i])");
        d.add("buffer_st4(buf,i,v)", "{buf[i]=sfpvec4(v);}");
        d.add("buffer_cp4(buf,i,sbuf,si)", "{buf[i]=sbuf[si];}");
        d.add("buffer_cp1to4(buf,i,sbuf,si4)", "{buf[i].r=sbuf[si4.r];buf[i].g=sbuf[si4.g];buf[i].b=sbuf[si4.b];buf[i].a=sbuf[si4.a];}");
        d.add("buffer_cp4to1(buf,i4,sbuf,si)", "{buf[i4.r]=sbuf[si].r;buf[i4.g]=sbuf[si].g;buf[i4.b]=sbuf[si].b;buf[i4.a]=sbuf[si].a;}");
        d.add("buffer_sm1(buf,i)", "buf[i]");
        d.add("buffer_sm4(buf,i)", "buf[i]");
        d.add("lfp2afp(v)", "afp(v)");
        d.add("afp2lfp(v)", "lfp(v)");
        d.add("lfp2afpvec4(v)", "afpvec4(v)");
        d.add("afp2lfpvec4(v)", "lfpvec4(v)");
    }
    d.add("sfp2afpmat4(v)", "afpmat4(v)");
    d.add("afp2sfpmat4(v)", "sfpmat4(v)");

    // The packed flag is set only when storage is off, matching the type choice above.
    if (storage)
        d.flag("NCNN_fp16_storage");
    else if (opt.use_fp16_packed)
        d.flag("NCNN_fp16_packed");
    if (opt.use_fp16_uniform)
        d.flag("NCNN_fp16_uniform");
    if (arith)
        d.flag("NCNN_fp16_arithmetic");
}

void add_int8_macros(Defines& d, const Option& opt)
{
    d.add("sint8", opt.use_int8_storage ? "int8_t" : "int");
    // The vec4 int8 types are always a plain int holding four bytes, as packInt4x8 builds them.
    d.add("sint8vec4", "int");
    d.add("aint8", "int");
    d.add("aint8vec4", "ivec4");
    // Each byte is sign-extended by shifting it to the top and arithmetic-shifting it back, so
    // v=0x000000ff gives r=-1. packInt4x8 masks each lane to 8 bits so that a negative lane cannot
    // spill into its neighbours.
    d.add("unpackInt4x8(v)", "ivec4((int(v)<<24)>>24,(int(v)<<16)>>24,(int(v)<<8)>>24,int(v)>>24)");
    d.add("packInt4x8(v)", "int((uint(v.r)&0xffu)|((uint(v.g)&0xffu)<<8)|((uint(v.b)&0xffu)<<16)|(uint(v.a)<<24))");
    d.add("i8buffer_ld1(buf,i)", "int(buf[i])");
    d.add("i8buffer_st1(buf,i,v)", "{buf[i]=sint8(v);}");
    d.add("i8buffer_cp1(buf,i,sbuf,si)", "{buf[i]=sbuf[si];}");
    d.add("i8buffer_ld4(buf,i)", "unpackInt4x8(buf[i])");
    d.add("i8buffer_st4(buf,i,v)", "{buf[i]=packInt4x8(v);}");
    d.add("i8buffer_cp4(buf,i,sbuf,si)", "{buf[i]=sbuf[si];}");

    if (opt.use_int8_storage)
        d.flag("NCNN_int8_storage");
    else if (opt.use_int8_packed)
        d.flag("NCNN_int8_packed");
    if (opt.use_int8_uniform)
        d.flag("NCNN_int8_uniform");
    if (opt.use_int8_arithmetic)
        d.flag("NCNN_int8_arithmetic");
}

// Each #extension line is added only when its capability or option is in use. bf16 storage also
// requires the 16-bit storage extension.
std::string extension_lines(const GpuInfo& info, const Option& opt)
{
    std::string s;
    if (info.support_int64())
        s += "#extension GL_EXT_shader_explicit_arithmetic_types_int64: require\n";
    if (info.support_int16())
        s += "#extension GL_EXT_shader_explicit_arithmetic_types_int16: require\n";
    if (opt.use_bf16_storage)
        s += "#extension GL_EXT_bfloat16: require\n";
    if (opt.use_fp16_storage || opt.use_bf16_storage)
        s += "#extension GL_EXT_shader_16bit_storage: require\n";
    if (opt.use_fp16_arithmetic)
        s += "#extension GL_EXT_shader_explicit_arithmetic_types_float16: require\n";
    if (opt.use_int8_storage)
        s += "#extension GL_EXT_shader_8bit_storage: require\n";
    if (opt.use_int8_arithmetic)
        s += "#extension GL_EXT_shader_explicit_arithmetic_types_int8: require\n";
    return s;
}

// Offset just past the "#version <n>" line and the whitespace after it, or
// npos when the text has no #version at a line start.
size_t after_version_line(const std::string& text)
{
    size_t pos = 0;
    while ((pos = text.find("#version", pos)) != std::string::npos)
    {
        // Skips "#version" where it appears mid-line; pos += 8 steps past the eight-character
        // token.
        if (pos == 0 || text[pos - 1] == '\n')
            break;
        pos += 8;
    }
    if (pos == std::string::npos)
        return pos;

    // Then skips the spaces, the rest of the version line and every blank line after it. For
    // "#version 450\n\nvoid main", the result is the offset of "void".
    pos += 8;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        pos++;
    while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r')
        pos++;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
        pos++;
    return pos;
}

// Numbering starts at 1 on the first body line after #version, not at the top of the original
// source.
void print_numbered(const std::string& rest)
{
    int line = 1;
    size_t start = 0;
    while (start < rest.size())
    {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos)
            end = rest.size();
        NCNN_LOGE("%d:\t%s", line++, rest.substr(start, end - start).c_str());
        start = end + 1;
    }
}

} // namespace

int compile_spirv_module(const char* comp_data, int comp_data_size, const Option& opt, std::vector<uint32_t>& spirv)
{
    // spirv is cleared first, so it is empty on every failure path.
    spirv.clear();
    if (!comp_data || comp_data_size <= 0)
    {
        NCNN_LOGE("shader source is empty");
        return -1;
    }

    // An out-of-range index falls back to the default GPU. A negative default means no device is
    // present.
    int device_index = opt.vulkan_device_index;
    if (device_index < 0 || device_index >= get_gpu_count())
        device_index = get_default_gpu_index();
    if (device_index < 0)
    {
        NCNN_LOGE("compile_spirv_module: no vulkan device");
        return -1;
    }
    const GpuInfo& info = get_gpu_info(device_index);

    // Exactly comp_data_size bytes are copied, so the source need not be NUL-terminated.
    const std::string text(comp_data, (size_t)comp_data_size);
    const size_t split = after_version_line(text);
    if (split == std::string::npos)
    {
        NCNN_LOGE("shader source has no #version token");
        return -1;
    }

    Defines defines;
    add_fp_macros(defines, opt);
    add_int8_macros(defines, opt);
    if (opt.use_shader_local_memory)
        defines.flag("NCNN_shader_local_memory");
#ifdef __APPLE__
    defines.flag("NCNN_moltenvk");
#endif
    // A zero specialization value falls back to the push constant of the same name: psc(w) expands
    // to (w==0?p.w:w).
    defines.add("psc(x)", "(x==0?p.x:x)");
    defines.add("ncnn_glsl_version", "1");
    add_device_macros(defines, info);

    // The order matters. GLSL needs #version first, and the extension lines and macros must
    // precede the body that uses them. Keeping the body in its own part lets print_numbered show
    // it alone on failure.
    std::vector<std::string> parts(4);
    parts[0] = text.substr(0, split);
    parts[1] = extension_lines(info, opt);
    parts[2] = defines.text;
    parts[3] = text.substr(split);

    std::string log;
    // Subgroup operations and cooperative matrix select the Vulkan 1.1 / SPIR-V 1.3 target.
    const bool vulkan_1_1 = opt.use_subgroup_ops || opt.use_cooperative_matrix;
    if (spirv_compiler_compile(parts, vulkan_1_1, spirv, log) != 0)
    {
        NCNN_LOGE("compile spir-v module failed");
        NCNN_LOGE("%s", log.c_str());
        print_numbered(parts[3]);
        spirv.clear();
        return -1;
    }
    return 0;
}

// Takes a NUL-terminated source; a null pointer fails the same way as empty input.
int compile_spirv_module(const char* comp_string, const Option& opt, std::vector<uint32_t>& spirv)
{
    if (!comp_string)
    {
        spirv.clear();
        NCNN_LOGE("shader source is empty");
        return -1;
    }
    return compile_spirv_module(comp_string, (int)strlen(comp_string) - 1, opt, spirv);
}

} // namespace ncnn
