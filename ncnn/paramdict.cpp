/*
 * Stores and parses a layer's numbered parameters in a fixed table of tagged slots indexed by id.
 * load_param scans "id=value" tokens from a DataReader. It classifies each value as a string, an
 * int, a float or an array, and converts numbers with its own locale-independent parsers. Floats
 * and float arrays are kept as raw 32-bit words. The typed getters and setters bounds-check the
 * id, then read or write one slot without converting between types. load_param calls clear first,
 * so a failed load leaves a partly filled table with whatever slots were parsed before the error.
 */
#include "paramdict.h"

#include "datareader.h"
#include "platform.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace ncnn {

namespace {

// Out-of-range ids are ignored by the setters, answered with the default by the getters, and
// rejected as an error by load_param.
bool valid_id(int id)
{
    return id >= 0 && id < NCNN_MAX_PARAM_COUNT;
}

// Any '.', 'e' or 'E' anywhere in the token makes it a float, so "1e3" and "2." are floats while
// "-5" is an int.
bool is_float_token(const char* s)
{
    return strchr(s, '.') || strchr(s, 'e') || strchr(s, 'E');
}

bool is_string_token(const char* s)
{
    // Only a leading letter or quote marks a string, so tokens starting with a digit, a sign or
    // '.' (such as ".5") go to the numeric path.
    return (s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z') || s[0] == '"';
}

// Integer the way %d reads it: optional sign, then digits; trailing characters ignored.
// Values beyond the int range are clamped.
bool parse_int(const char* s, int* out)
{
    const char* p = s;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
    {
        // Accumulation stops once v passes INT_MAX+1, so a long digit run cannot overflow long
        // long. For example, "-2147483648" gives exactly INT_MIN, and "99999999999" clamps to
        // INT_MAX.
        if (v <= (long long)INT_MAX + 1)
            v = v * 10 + (*p - '0');
    }
    if (neg)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    *out = (int)v;
    return true;
}

// Decimal float: sign, integer digits, fraction, exponent. Independent of the C locale.
bool parse_float(const char* s, float* out)
{
    const char* p = s;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';

    double mant = 0.0;
    int exp10 = 0;
    int ndigits = 0;
    int nsig = 0;
    for (; *p >= '0' && *p <= '9'; p++, ndigits++)
    {
        // Only the first 19 significant digits are accumulated, and each extra integer digit
        // raises exp10 to keep the magnitude. Leading zeros leave mant at 0 and so do not count as
        // significant.
        if (nsig < 19)
        {
            mant = mant * 10 + (*p - '0');
            if (mant > 0)
                nsig++;
        }
        else
        {
            exp10++;
        }
    }
    if (*p == '.')
    {
        for (p++; *p >= '0' && *p <= '9'; p++, ndigits++)
        {
            if (nsig < 19)
            {
                // Each kept fraction digit lowers exp10. For example, "0.000123" ends with
                // mant=123 and exp10=-6, while fraction digits past the 19th are dropped.
                mant = mant * 10 + (*p - '0');
                exp10--;
                if (mant > 0)
                    nsig++;
            }
        }
    }
    // Input with no digits in either part, such as "." or "-", is rejected.
    if (ndigits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        p++;
        bool eneg = false;
        if (*p == '+' || *p == '-')
            eneg = *p++ == '-';
        int e = 0;
        for (; *p >= '0' && *p <= '9'; p++)
        {
            // The exponent stops growing past 10000 while its remaining digits are still consumed,
            // which keeps e from overflowing int.
            if (e < 10000)
                e = e * 10 + (*p - '0');
        }
        exp10 += eneg ? -e : e;
    }

    double v = mant;
    // Clamping to ±400 bounds the pow arguments, since any exponent this large is already outside
    // the float range.
    if (exp10 > 400)
        exp10 = 400;
    if (exp10 < -400)
        exp10 = -400;
    // pow(10, 400) overflows double, so exponents below -300 divide in two finite steps. For
    // example, exp10=-350 becomes v/1e300/1e50.
    if (exp10 >= 0)
        v = v * pow(10.0, exp10);
    else if (exp10 >= -300)
        v = v / pow(10.0, -exp10);
    else
        v = v / pow(10.0, 300) / pow(10.0, -exp10 - 300);

    *out = (float)(neg ? -v : v);
    return true;
}

// Reads the remainder of a string value whose first token is in vstr.
// Unquoted strings run to the next space or newline; quoted ones to the
// closing quote on the same line.
int read_string(const DataReader& dr, int id, const char* vstr, std::string& out)
{
    const size_t max_len = 255;
    if (vstr[0] == '"')
    {
        // The first token stops at a comma, space or newline, so a closing quote inside it ends
        // the string at once; for example, "abc" yields abc.
        out = vstr + 1;
        size_t q = out.find('"');
        if (q != std::string::npos)
        {
            out.resize(q);
            return 0;
        }
        for (;;)
        {
            char ch = 0;
            // Otherwise characters are read one at a time, spaces and commas included, and a
            // newline or end of input before the closing quote is an error.
            if (dr.scan("%c", &ch) != 1 || ch == '\n')
            {
                NCNN_LOGE("ParamDict string not terminated (id=%d)", id);
                return -1;
            }
            if (ch == '"')
                return 0;
            out += ch;
            if (out.size() > max_len)
            {
                NCNN_LOGE("string too long (id=%d)", id);
                return -1;
            }
        }
    }

    // An unquoted string keeps appending chunks up to the next space or newline. Because the first
    // token stopped at a comma, a value like a,b is stored as "a,b".
    out = vstr;
    char more[256];
    while (out.size() <= max_len && dr.scan("%255[^\n ]", more) == 1)
        out += more;
    if (out.size() > max_len)
    {
        NCNN_LOGE("string too long (id=%d)", id);
        return -1;
    }
    return 0;
}

Mat make_array(const std::vector<int>& words)
{
    Mat m((int)words.size());
    // The guard skips memcpy for an empty list or a Mat that holds no data. Float words are copied
    // as bits, so a float array reads back unchanged.
    if (!words.empty() && !m.empty())
        memcpy(m.data, words.data(), words.size() * sizeof(int));
    return m;
}

int float_bits(float f)
{
    int i;
    // memcpy reinterprets the float's bits as an int without breaking aliasing rules, matching how
    // the f/i union member is read back.
    memcpy(&i, &f, 4);
    return i;
}

// The word an int or float token is stored as; false when it does not parse.
bool parse_word(const char* token, bool is_float, int* word)
{
    int w = 0;
    float f = 0.f;
    // The caller decides int or float from the token's shape; the parser is then chosen and its
    // failure reported as false.
    if (is_float ? !parse_float(token, &f) : !parse_int(token, &w))
        return false;
    *word = is_float ? float_bits(f) : w;
    return true;
}

} // namespace

ParamDict::ParamDict()
{
    clear();
}

ParamDict::ParamDict(const ParamDict& rhs)
{
    *this = rhs;
}

ParamDict& ParamDict::operator=(const ParamDict& rhs)
{
    // The self-assignment check avoids needless copying onto itself. Copying i also carries a
    // stored float's bits through the union.
    if (this != &rhs)
    {
        for (int i = 0; i < NCNN_MAX_PARAM_COUNT; i++)
        {
            params[i].type = rhs.params[i].type;
            params[i].i = rhs.params[i].i;
            params[i].v = rhs.params[i].v;
            params[i].s = rhs.params[i].s;
        }
    }
    return *this;
}

ParamDict::~ParamDict()
{
}

int ParamDict::type(int id) const
{
    // A return of 0 means the id is unset or invalid; the other codes are the ones listed in the
    // header.
    return valid_id(id) ? params[id].type : 0;
}

int ParamDict::get(int id, int def) const
{
    // Any nonzero type returns the raw slot, so an id set as a float and read here yields the
    // float's bit pattern.
    return valid_id(id) && params[id].type ? params[id].i : def;
}

float ParamDict::get(int id, float def) const
{
    return valid_id(id) && params[id].type ? params[id].f : def;
}

Mat ParamDict::get(int id, const Mat& def) const
{
    return valid_id(id) && params[id].type ? params[id].v : def;
}

std::string ParamDict::get(int id, const std::string& def) const
{
    return valid_id(id) && params[id].type ? params[id].s : def;
}

void ParamDict::set(int id, int i)
{
    if (!valid_id(id))
        return;
    // Setting a slot changes only its tag and one member, so an earlier Mat or string value at
    // that id stays allocated until clear or overwrite.
    params[id].type = 2;
    params[id].i = i;
}

void ParamDict::set(int id, float f)
{
    if (!valid_id(id))
        return;
    params[id].type = 3;
    params[id].f = f;
}

void ParamDict::set(int id, const Mat& v)
{
    if (!valid_id(id))
        return;
    params[id].type = 4;
    params[id].v = v;
}

void ParamDict::set(int id, const std::string& s)
{
    if (!valid_id(id))
        return;
    params[id].type = 7;
    params[id].s = s;
}

void ParamDict::clear()
{
    for (int i = 0; i < NCNN_MAX_PARAM_COUNT; i++)
    {
        params[i].type = 0;
        // Zeroing i also zeroes f, because they share the union.
        params[i].i = 0;
        params[i].v = Mat();
        params[i].s.clear();
    }
}

int ParamDict::load_param(const DataReader& dr)
{
    // Clearing first ensures no parameter from an earlier load survives into this one.
    clear();

    int id = 0;
    // The loop ends, with success, at the first scan that does not yield an integer followed by
    // '='.
    while (dr.scan("%d=", &id) == 1)
    {
        // Ids of -23300 or below mark the older array form, with the real id recovered as
        // -id-23300. For example, -23301 becomes id 1 and -23300 becomes id 0.
        const bool old_array = id <= -23300;
        if (old_array)
            id = -id - 23300;

        if (!valid_id(id))
        {
            NCNN_LOGE("id < NCNN_MAX_PARAM_COUNT failed (id=%d, NCNN_MAX_PARAM_COUNT=%d)", id, NCNN_MAX_PARAM_COUNT);
            return -1;
        }

        char vstr[256];
        // The value token stops at a comma, space or newline and is limited to 255 characters,
        // which fits vstr.
        if (dr.scan("%255[^,\n ]", vstr) != 1)
        {
            NCNN_LOGE("ParamDict parse value failed");
            return -1;
        }

        if (old_array)
        {
            // count, then ",elem" repeated; every element typed on its own
            int len = 0;
            // A count of 0 is accepted and gives an empty int array.
            if (!parse_int(vstr, &len) || len < 0)
            {
                NCNN_LOGE("ParamDict read array length failed");
                return -1;
            }
            std::vector<int> words;
            bool last_float = false;
            for (int j = 0; j < len; j++)
            {
                if (dr.scan(",%255[^,\n ]", vstr) != 1)
                {
                    NCNN_LOGE("ParamDict read array element failed");
                    return -1;
                }
                // Each element is parsed by its own shape, but the stored type follows the last
                // element only. For example, "-23300=2,1.5,2" stores the bits of 1.5 and the int 2
                // under type 5.
                last_float = is_float_token(vstr);
                int w = 0;
                if (!parse_word(vstr, last_float, &w))
                {
                    NCNN_LOGE("ParamDict parse array element failed");
                    return -1;
                }
                words.push_back(w);
            }
            params[id].type = last_float ? 6 : 5;
            params[id].v = make_array(words);
            continue;
        }

        if (is_string_token(vstr))
        {
            std::string s;
            if (read_string(dr, id, vstr, s) != 0)
                return -1;
            params[id].type = 7;
            params[id].s = s;
            continue;
        }

        // scalar, or a comma array whose first element decides int or float
        const bool is_float = is_float_token(vstr);
        std::vector<int> words;
        bool is_array = false;
        for (;;)
        {
            int w = 0;
            if (!parse_word(vstr, is_float, &w))
            {
                NCNN_LOGE("ParamDict parse value failed");
                return -1;
            }
            words.push_back(w);
            // The array continues only while the next character is a comma; the first failed scan
            // leaves a single word and therefore a scalar.
            if (dr.scan(",%255[^,\n ]", vstr) != 1)
                break;
            is_array = true;
        }

        if (is_array)
        {
            params[id].type = is_float ? 6 : 5;
            params[id].v = make_array(words);
        }
        else
        {
            params[id].type = is_float ? 3 : 2;
            // A float scalar's bits go into i and are read back through f.
            params[id].i = words[0];
        }
    }

    return 0;
}

} // namespace ncnn
