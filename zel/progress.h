// Progress on standard error for long runs, counted in bytes, so that one
// large entry shows it too: shown only on a terminal, only once a run has
// taken more than about a second, and cleared before every other line that
// zel prints. Those lines all go through printText, so that none runs into
// the progress line. Any thread may call these: each call is done whole
// before another thread's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/messages.h"
#include "platform/text_output.h"

// What the core reads and runs (core/progress_count.h) counts on this
// line from now on; once, before any worker starts.
void countOnProgressLine();

// Starts a run over total bytes. The bytes read from archives and input
// files (zel/files.h) count as they are read.
void startProgress(uint64_t totalBytes);

// The next step of the run (a record, a file) covers bytes: every step
// before it is done, and what is read now counts up to this step's end.
// Where workers read several records at once, the step is the first one
// not done yet.
void progressStep(uint64_t bytes);

// Bytes of the run have been read.
void addProgress(uint64_t bytes);

// Ends the run and clears its line.
void endProgress();

// -q: from here on printText drops every text, and no progress line is
// shown; printAlways's lines alone go out. Called before any worker starts.
void keepQuiet();
bool keptQuiet();

// Writes whole lines of text to the stream, after clearing the progress
// line if one is shown; nothing under -q.
void printText(TextStream stream, const char* text, size_t length);
void printText(TextStream stream, const std::string& text);

// As printText, under -q too: errors, and what a person must see
// whatever -q says.
void printAlways(TextStream stream, const std::string& text);
