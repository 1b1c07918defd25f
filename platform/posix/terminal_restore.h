// The terminal that waitForKey has put into raw input, given back its
// settings by an interrupt that ends the program meanwhile.
#pragma once

// Safe in a signal handler; does nothing when no key wait is running.
void restoreTerminalAfterInterrupt();
