// The ANSI code page on Windows: the system knows its own lead bytes.
#include "platform/codepage.h"

#include <windows.h>

// The system knows the lead bytes of its own ANSI code page.
bool isAnsiLeadByte(uint8_t b) { return IsDBCSLeadByte(BYTE(b)) != FALSE; }
