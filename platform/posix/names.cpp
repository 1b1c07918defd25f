// zel's names on POSIX: code page 932 to and from the locale's charset
// through iconv, with converters kept for the run by each thread (a
// converter has a state, so no two threads may share one).
#include "platform/names.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform/codepage.h"

namespace {

constexpr char CP932[] = "CP932";
constexpr char REPLACEMENT_UTF8[] = "\xEF\xBF\xBD";

const char* localCharset() {
    const char* charset = nl_langinfo(CODESET);
    return charset != nullptr && charset[0] != '\0' ? charset : "ANSI_X3.4-1968";
}

// Converts all of in with one converter; false when any of it does not
// convert.
bool convertAll(iconv_t cd, const char* in, size_t length, std::string* out) {
    out->clear();
    // A kept converter starts from its initial state, whatever went before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* from = const_cast<char*>(in);
    size_t left = length;
    char buffer[256];
    while (left > 0) {
        char* to = buffer;
        size_t room = sizeof buffer;
        const size_t r = iconv(cd, &from, &left, &to, &room);
        out->append(buffer, size_t(to - buffer));
        if (r == size_t(-1) && errno != E2BIG) return false;
    }
    char* to = buffer;
    size_t room = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &to, &room) == size_t(-1)) return false;
    out->append(buffer, size_t(to - buffer));
    return true;
}

// Converters are opened once per pair of charsets and thread, and kept: a
// listing converts every name, character by character.
struct Converter {
    std::string to;
    std::string from;
    iconv_t cd;
};
constexpr size_t CONVERTER_SLOTS = 4;
thread_local Converter converters[CONVERTER_SLOTS];
thread_local size_t convertersUsed = 0;

iconv_t converterFor(const char* toCharset, const char* fromCharset) {
    for (size_t i = 0; i < convertersUsed; ++i)
        if (converters[i].to == toCharset && converters[i].from == fromCharset) return converters[i].cd;
    const iconv_t cd = iconv_open(toCharset, fromCharset);
    if (cd == iconv_t(-1) || convertersUsed == CONVERTER_SLOTS) return cd;
    converters[convertersUsed++] = Converter{toCharset, fromCharset, cd};
    return cd;
}

// Closes a converter that did not find a slot.
void releaseConverter(iconv_t cd) {
    for (size_t i = 0; i < convertersUsed; ++i)
        if (converters[i].cd == cd) return;
    if (cd != iconv_t(-1)) iconv_close(cd);
}

bool convert(const char* toCharset, const char* fromCharset, const char* in, size_t length,
             std::string* out) {
    iconv_t cd = converterFor(toCharset, fromCharset);
    if (cd == iconv_t(-1)) return false;
    const bool done = convertAll(cd, in, length, out);
    releaseConverter(cd);
    return done;
}

// One character at a time, so that a bad one costs only itself.
std::string convertLossy(const char* toCharset, const uint8_t* bytes, size_t length,
                         const char* replacement) {
    std::string result;
    iconv_t cd = converterFor(toCharset, CP932);
    // Most names convert whole; only a name with a bad character is walked.
    if (cd != iconv_t(-1) && convertAll(cd, reinterpret_cast<const char*>(bytes), length, &result)) {
        releaseConverter(cd);
        return result;
    }
    result.clear();
    size_t i = 0;
    while (i < length) {
        const size_t width =
            characterBytes(reinterpret_cast<const char*>(bytes), length, i, isCp932LeadByte);
        std::string piece;
        if (cd != iconv_t(-1) &&
            convertAll(cd, reinterpret_cast<const char*>(bytes + i), width, &piece))
            result += piece;
        else
            result += replacement;
        i += width;
    }
    releaseConverter(cd);
    return result;
}

}  // namespace

bool cp932ToLocal(const uint8_t* bytes, size_t length, std::string* out) {
    return convert(localCharset(), CP932, reinterpret_cast<const char*>(bytes), length, out);
}

bool localToCp932(const std::string& name, std::string* out) {
    return convert(CP932, localCharset(), name.data(), name.size(), out);
}

bool cp932ToUtf8(const uint8_t* bytes, size_t length, std::string* out) {
    std::string back;
    return convert("UTF-8", CP932, reinterpret_cast<const char*>(bytes), length, out) &&
           convert(CP932, "UTF-8", out->data(), out->size(), &back) &&
           back.compare(0, std::string::npos, reinterpret_cast<const char*>(bytes), length) == 0;
}

bool utf8ToCp932(const std::string& text, std::string* out) {
    std::string back;
    return convert(CP932, "UTF-8", text.data(), text.size(), out) &&
           convert("UTF-8", CP932, out->data(), out->size(), &back) && back == text;
}

std::string cp932ToUtf8Lossy(const uint8_t* bytes, size_t length) {
    return convertLossy("UTF-8", bytes, length, REPLACEMENT_UTF8);
}

std::string cp932ToDisplay(const uint8_t* bytes, size_t length) {
    const char* charset = localCharset();
    const bool utf8 = strcasecmp(charset, "UTF-8") == 0 || strcasecmp(charset, "UTF8") == 0;
    return convertLossy(charset, bytes, length, utf8 ? REPLACEMENT_UTF8 : "?");
}

const bool RAW_NAMES_ARE_BYTES = true;

void useSystemLocale() { std::setlocale(LC_ALL, ""); }

const char* localCharsetName() { return localCharset(); }

bool localCharsetIsAscii() {
    static constexpr const char* ASCII_NAMES[] = {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "646"};
    const char* charset = localCharset();
    for (const char* ascii : ASCII_NAMES)
        if (strcasecmp(charset, ascii) == 0) return true;
    return false;
}

bool localNameIsText(const std::string& name) {
    std::string utf8;
    return convert("UTF-8", localCharset(), name.data(), name.size(), &utf8);
}

void closeThreadConverters() {
    for (size_t i = 0; i < convertersUsed; ++i) iconv_close(converters[i].cd);
    convertersUsed = 0;
}

bool rawToLocal(const uint8_t* bytes, size_t length, std::string* out) {
    out->assign(reinterpret_cast<const char*>(bytes), length);
    return true;
}

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
