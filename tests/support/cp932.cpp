/*
 * Converts UTF-8 literals to code page 932 with iconv and joins them with names, which are
 * inserted as the bytes given.
 */
#include "tests/support/cp932.h"

#include <iconv.h>

#include <stdexcept>

std::string toCp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == iconv_t(-1)) throw std::runtime_error("no CP932 converter");
    // Two bytes per input byte suffice, since a CP932 character takes at most two.
    std::string out(utf8.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) throw std::runtime_error("iconv");
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Converted during static initialisation, where an exception from toCp932 ends the program.
const std::string KEY = toCp932("何かキーを押すとアプリを終了します。\n");

std::string extracted(const std::string& name) { return name + toCp932("を展開\n"); }

std::string failedEntry(const std::string& name) {
    return name + toCp932("の展開に失敗しました。\n");
}

std::string closing(const std::string& baseName) {
    return "\n.\\" + baseName + toCp932("に展開しました。\n") + KEY;
}
