// zel's names on Windows: code page 932 and UTF-8 through the system's own
// tables, and the program's arguments from the wide command line.
#include "platform/names.h"

#include <windows.h>
#include <shellapi.h>

#include <clocale>

#include "platform/codepage.h"

// On Windows the program's names are UTF-8, and files are reached through the
// wide-character API: code page 932 is decoded by the system's own table,
// whatever the ANSI code page is.

namespace {

constexpr UINT CP932 = 932;
constexpr char REPLACEMENT_UTF8[] = "\xEF\xBF\xBD";

bool toWide(UINT codePage, const char* in, size_t length, std::wstring* out) {
    out->clear();
    if (length == 0) return true;
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, int(length), nullptr, 0);
    if (n <= 0) return false;
    out->resize(size_t(n));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, int(length), out->data(), n) == n;
}

bool fromWide(UINT codePage, const std::wstring& in, std::string* out) {
    out->clear();
    if (in.empty()) return true;
    BOOL lossy = FALSE;
    // Code page 932 reports characters it has no bytes for; UTF-8 has them all.
    BOOL* lossyOut = codePage == CP_UTF8 ? nullptr : &lossy;
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(codePage, flags, in.data(), int(in.size()), nullptr, 0,
                                      nullptr, lossyOut);
    if (n <= 0 || lossy) return false;
    out->resize(size_t(n));
    return WideCharToMultiByte(codePage, flags, in.data(), int(in.size()), out->data(), n, nullptr,
                               lossyOut) == n &&
           !lossy;
}

}  // namespace

bool cp932ToLocal(const uint8_t* bytes, size_t length, std::string* out) {
    std::wstring wide;
    return toWide(CP932, reinterpret_cast<const char*>(bytes), length, &wide) &&
           fromWide(CP_UTF8, wide, out);
}

bool cp932ToUtf8(const uint8_t* bytes, size_t length, std::string* out) {
    std::wstring wide;
    std::wstring again;
    std::string back;
    return toWide(CP932, reinterpret_cast<const char*>(bytes), length, &wide) &&
           fromWide(CP_UTF8, wide, out) && fromWide(CP932, wide, &back) &&
           back.compare(0, std::string::npos, reinterpret_cast<const char*>(bytes), length) == 0;
}

bool utf8ToCp932(const std::string& text, std::string* out) {
    std::wstring wide;
    std::wstring back;
    return toWide(CP_UTF8, text.data(), text.size(), &wide) && fromWide(CP932, wide, out) &&
           toWide(CP932, out->data(), out->size(), &back) && back == wide;
}

bool rawToLocal(const uint8_t* bytes, size_t length, std::string* out) {
    std::wstring wide;
    return toWide(CP_ACP, reinterpret_cast<const char*>(bytes), length, &wide) &&
           fromWide(CP_UTF8, wide, out);
}

bool localToCp932(const std::string& name, std::string* out) {
    std::wstring wide;
    std::string back;
    // The round trip proves that no character was replaced on the way.
    return toWide(CP_UTF8, name.data(), name.size(), &wide) && fromWide(CP932, wide, out) &&
           cp932ToLocal(reinterpret_cast<const uint8_t*>(out->data()), out->size(), &back) &&
           back == name;
}

std::string cp932ToUtf8Lossy(const uint8_t* bytes, size_t length) {
    std::string result;
    size_t i = 0;
    while (i < length) {
        const size_t width =
            characterBytes(reinterpret_cast<const char*>(bytes), length, i, isCp932LeadByte);
        std::string piece;
        result += cp932ToLocal(bytes + i, width, &piece) ? piece : REPLACEMENT_UTF8;
        i += width;
    }
    return result;
}

std::string cp932ToDisplay(const uint8_t* bytes, size_t length) {
    return cp932ToUtf8Lossy(bytes, length);
}

const bool RAW_NAMES_ARE_BYTES = false;

// The console's code page stays as it is: zel writes to a console through
// the wide console API.
void useSystemLocale() { std::setlocale(LC_ALL, ""); }

const char* localCharsetName() { return "UTF-8"; }

bool localCharsetIsAscii() { return false; }

bool localNameIsText(const std::string& name) {
    std::wstring wide;
    return toWide(CP_UTF8, name.data(), name.size(), &wide);
}

// The system's conversions keep nothing between calls.
void closeThreadConverters() {}

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        std::string utf8;
        fromWide(CP_UTF8, std::wstring(wide[i]), &utf8);
        arguments.push_back(utf8);
    }
    LocalFree(wide);
    return arguments;
}
