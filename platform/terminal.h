// Whether the program's output goes to a terminal (a console on Windows),
// where progress and other redrawn lines belong.
#pragma once

bool standardOutputIsTerminal();
bool standardErrorIsTerminal();
