// The progress counter, one for the process: zel's line, or none.
#include "core/progress_count.h"

namespace {

// Set once before any worker starts, read by every thread afterwards.
const ProgressCounter* counting = nullptr;

}  // namespace

void countProgressWith(const ProgressCounter* counter) { counting = counter; }

void countStart(uint64_t totalBytes) {
    if (counting != nullptr) counting->start(totalBytes);
}

void countStep(uint64_t bytes) {
    if (counting != nullptr) counting->step(bytes);
}

void countRead(uint64_t bytes) {
    if (counting != nullptr) counting->add(bytes);
}

void countEnd() {
    if (counting != nullptr) counting->end();
}
