// The ANSI code page on POSIX: the locale's charset stands in for it, and
// only a Shift-JIS locale has lead bytes.
#include "platform/codepage.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>

#include "platform/posix/locale_charset.h"

// The locale's LC_CTYPE charset stands in for the ANSI code page.
bool localeIsCp932() {
    static int known = -1;
    if (known < 0) {
        std::setlocale(LC_CTYPE, "");
        const char* cs = nl_langinfo(CODESET);
        static const char* const NAMES[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932",
                                            "WINDOWS-31J", "MS_KANJI", "IBM-943"};
        known = 0;
        for (const char* name : NAMES)
            if (cs != nullptr && strcasecmp(cs, name) == 0) known = 1;
    }
    return known == 1;
}

bool isAnsiLeadByte(uint8_t b) { return localeIsCp932() && isCp932LeadByte(b); }
