// Which console key events end the closing key wait.
#pragma once

#include <windows.h>

// True for a key-down event that yields a character or an extended key code
// (arrows, F-keys, the editing block, keys flagged ENHANCED_KEY). A modifier
// or lock key alone, an input-method key and a key release do not count.
bool keyEndsWait(const KEY_EVENT_RECORD& key);
