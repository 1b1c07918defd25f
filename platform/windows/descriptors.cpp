// Handles on Windows: no limit that the program's own pools come near.
#include "platform/descriptors.h"

DescriptorRoom descriptorRoom(uint32_t wanted) { return DescriptorRoom{.limit = 0, .free = wanted}; }
