// What the reads and the ordered runs count towards a progress line, where
// a program shows one: zel hands its own line over (zel/progress.h) before
// any run; the library shows none, so that nothing is counted there.
#pragma once

#include <cstdint>

struct ProgressCounter {
    void (*start)(uint64_t totalBytes);  // a run over total bytes begins
    void (*step)(uint64_t bytes);        // its next step covers bytes
    void (*add)(uint64_t bytes);         // bytes have been read
    void (*end)();                       // the run is over
};

// Sets the counter, once, before any worker starts; null counts nothing.
void countProgressWith(const ProgressCounter* counter);

void countStart(uint64_t totalBytes);
void countStep(uint64_t bytes);
void countRead(uint64_t bytes);
void countEnd();
