// Whether the locale's charset is code page 932, shared by the code page
// and console services on POSIX.
#pragma once

// True when the locale's LC_CTYPE charset is Shift-JIS / code page 932. The
// locale is taken from the environment on first use.
bool localeIsCp932();
